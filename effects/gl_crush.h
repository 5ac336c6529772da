// gl_crush: a sample-and-hold with a per-sample hold period whose output,
// while "trig" is on, is cut toward zero to a whole number of steps.
// Input 0 carries the hold period in samples, input 1 the step, input 2
// the audio.
#pragma once

#include <cstdint>

#include "dsp.h"

class gl_crush : public dsp {
public:
    ~gl_crush() override {}
    int getNumInputs() override { return 3; }
    int getNumOutputs() override { return 1; }
    void buildUserInterface(UI* ui) override;
    void init(int sampleRate) override { instanceInit(sampleRate); }
    void compute(int count, float** inputs, float** outputs) override;
    virtual void instanceInit(int sampleRate);

    int32_t holdCount, holdCountPrev;  // count within the hold period, 1..n
    int32_t holdPhase, holdPhasePrev;  // position within the hold period, 0..n-1
    float held, heldPrev;              // the audio value being held
    float trig;                        // "trig": 0 passes through, 1 crushes
};

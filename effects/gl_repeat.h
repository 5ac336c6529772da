// gl_repeat: while "trig" is on, records the audio and, once one loop
// length has passed, repeats the first loop length of the recording.
// Input 0 carries the loop length in samples, input 1 the audio.
#pragma once

#include <cstdint>

#include "dsp.h"
#include "sizes.h"

class gl_repeat : public dsp {
public:
    ~gl_repeat() override {}
    int getNumInputs() override { return 2; }
    int getNumOutputs() override { return 1; }
    void buildUserInterface(UI* ui) override;
    void init(int sampleRate) override { instanceInit(sampleRate); }
    void compute(int count, float** inputs, float** outputs) override;
    virtual void instanceInit(int sampleRate);

    float heldLength, heldLengthPrev;  // loop length in force, samples, before clamping
    float trig;                        // "trig": 0 passes through, 1 loops
    float counter, counterPrev;        // samples since "trig" went on; 0 while off
    int32_t phase, phasePrev;          // position within the loop
    int32_t readPos, readPosPrev;      // buffer slot read for the output
    float buffer[kRecordingSlots];     // the recording
};

// gl_chop: a periodic gate. While "trig" is on, each period opens for the
// share "pw" and scales the rest by 1 - "gap_amt".
// Input 0 carries the period in samples, input 1 the audio.
#pragma once

#include "dsp.h"

class gl_chop : public dsp {
public:
    ~gl_chop() override {}
    int getNumInputs() override { return 2; }
    int getNumOutputs() override { return 1; }
    void buildUserInterface(UI* ui) override;
    void init(int sampleRate) override { instanceInit(sampleRate); }
    void compute(int count, float** inputs, float** outputs) override;
    virtual void instanceInit(int sampleRate);

    float pw;                        // "pw": the open share of each period, 0..1
    float trig;                      // "trig": 0 passes through, 1 gates
    float gateCount, gateCountPrev;  // position in the period plus 1; 1 while off
    float gap_amt;                   // "gap_amt": how deep the closed part cuts, 0..1
};

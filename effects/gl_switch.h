// gl_switch: copies one of five inputs to the output, chosen by "sel" once
// per block, with no crossfade.
#pragma once

#include "dsp.h"

class gl_switch : public dsp {
public:
    ~gl_switch() override {}
    int getNumInputs() override { return 5; }
    int getNumOutputs() override { return 1; }
    void buildUserInterface(UI* ui) override;
    void init(int sampleRate) override { instanceInit(sampleRate); }
    void compute(int count, float** inputs, float** outputs) override;
    virtual void instanceInit(int sampleRate);

    float sel;  // "sel": which input to copy, 0..4
};

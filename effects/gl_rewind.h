// gl_rewind: records the audio and, while "trig" is on, plays the recording
// backwards in a loop whose length input 0 gives, sample by sample.
// Input 0 carries the loop length in samples, input 1 the audio.
#pragma once

#include <cstdint>

#include "dsp.h"
#include "sizes.h"

class gl_rewind : public dsp {
public:
    ~gl_rewind() override {}
    int getNumInputs() override { return 2; }
    int getNumOutputs() override { return 1; }
    void buildUserInterface(UI* ui) override;
    void init(int sampleRate) override { instanceInit(sampleRate); }
    void compute(int count, float** inputs, float** outputs) override;
    virtual void instanceInit(int sampleRate);

    float trig;                        // "trig": 0 records and passes through, 1 rewinds
    float rewindPos, rewindPosPrev;    // samples behind the write slot: 1..m rewinding, else 0
    int32_t writeCount, writeCountPrev;  // recording counter; advances only while "trig" is 0
    float history[kRecordingSlots];    // the recording; slot = low 16 bits of the write position
};

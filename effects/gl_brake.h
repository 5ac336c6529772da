// gl_brake: while "trig" is on, records the audio and plays it back at a
// rate that falls linearly from 1 to 0 within 1/"speed" seconds, then holds
// the sample where it stopped (a tape stop).
#pragma once

#include <cstdint>

#include "dsp.h"

class gl_brake : public dsp {
public:
    ~gl_brake() override {}
    int getNumInputs() override { return 1; }
    int getNumOutputs() override { return 1; }
    void buildUserInterface(UI* ui) override;
    void init(int sampleRate) override { instanceInit(sampleRate); }
    void compute(int count, float** inputs, float** outputs) override;
    virtual void instanceInit(int sampleRate);

    float trig;                      // "trig": 0 passes through, 1 brakes
    float speed;                     // "speed": a stop takes 1/speed seconds
    float invSamplingRate;           // 1 / sample rate, in seconds
    float ramp, rampPrev;            // how far the playback rate is below 1
    float playPos, playPosPrev;      // read position in slots, fractional
    static constexpr int32_t kBufferSize = 65536;
    float buffer[kBufferSize];       // the recording since "trig" went on
    float recordCount, recordCountPrev;  // write slot plus 1; 1 while off, stops at 65536
};

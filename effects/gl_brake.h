// gl_brake: while "trig" is on, records the audio and plays it back at a
// rate that falls linearly from 1 to 0 within 1/"speed" seconds (a tape
// stop). The rate then settles just below 0, at -"speed" / sample rate
// slots per sample: the read position creeps backwards as far as its float
// can resolve so small a step. From 32 kHz up, at the speeds of the
// slider, it cannot, and the output holds the sample where the stop ended;
// at lower rates and high speeds (8 to 24 kHz at "speed" 3) the output
// drifts slowly back through the recording. A stop that runs past the end
// of the recording (above 65535 * 2 * "speed" Hz) holds slot 65534, the
// newest sample that stays recorded.
#pragma once

#include <cstdint>

#include "dsp.h"
#include "sizes.h"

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
    float buffer[kRecordingSlots];   // the recording since "trig" went on
    float recordCount, recordCountPrev;  // write slot plus 1; 1 while off, stops at 65536
};

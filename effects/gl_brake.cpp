#include "gl_brake.h"

#include <algorithm>
#include <cmath>

#include "convert.h"
#include "plugin.h"

void gl_brake::instanceInit(int sampleRate) {
    samplingRate = sampleRate;
    speed = 0.5f;
    trig = 0;
    invSamplingRate = float(1.0 / sampleRate);
    ramp = rampPrev = 0;
    playPos = playPosPrev = 0;
    recordCount = recordCountPrev = 0;
    for (float& slot : buffer) slot = 0;
}

void gl_brake::buildUserInterface(UI* ui) {
    ui->openVerticalBox("gl_brake");
    ui->addVerticalSlider("speed", &speed, 0.5f, 0.5f, 3, 0.01f);
    ui->addCheckButton("trig", &trig);
    ui->closeBox();
}

// "trig" as it enters the recursions: outside 0..1 it would drive the write
// slot out of the buffer, so it is held there; NaN counts as off.
static double unitTrig(float trig) {
    if (std::isnan(trig)) return 0.0;
    return std::min(std::max(double(trig), 0.0), 1.0);
}

// The read position as the interpolation sees it. Both slots, trunc(pos)
// and trunc(pos + 1), exist for -1 < pos < 65535, so the position is held
// inside that (a high rate or a low "speed" runs past the end, a long hold
// drifts below 0); NaN reads from the start.
static double readPosition(double pos) {
    const double lowest = -0.99999994039535522;  // the float just above -1
    const double highest = 65534.99609375;       // the float just below 65535
    if (std::isnan(pos)) return 0.0;
    return std::min(std::max(pos, lowest), highest);
}

void gl_brake::compute(int count, float** inputs, float** outputs) {
    if (count <= 0) return;
    const float* in = inputs[0];
    float* out = outputs[0];

    const bool braking = truncToInt(trig) != 0;
    const double T = unitTrig(trig);
    // The ramp's rise per sample, kept unrounded.
    const double K = double(invSamplingRate) * double(speed);

    float rampNow = rampPrev;
    float posNow = playPosPrev;
    float recordNow = recordCountPrev;
    for (int i = 0; i < count; ++i) {
        const float x = in[i];
        // Lower the playback rate by K, up to a rate of -K.
        const double R = (rampNow > 1.0f ? 1.0 : double(rampNow)) * T + K;
        // Advance the read position by the rate; off, it returns to 0.
        const double P = ((1.0 - R) + double(posNow)) * T;
        // Count the recorded samples, up to the last slot; off, slot 0.
        const double V = (recordNow > 65535.0f ? 65535.0 : double(recordNow)) * T + 1.0;
        rampNow = float(R);
        posNow = float(P);
        recordNow = float(V);
        // Record, then read, so the first read can see this very sample.
        buffer[truncToInt(V - 1.0)] = x;
        if (braking) {
            // Interpolate between the two slots around the read position:
            // the lower slot from the unrounded position, the upper slot
            // and the weights from the stored one.
            const int32_t i0 = truncToInt(readPosition(P));
            const double p = readPosition(posNow);
            const int32_t i1 = truncToInt(1.0 + p);
            out[i] = float(double(buffer[i1]) * (p - i0) + double(buffer[i0]) * ((i0 + 1.0) - p));
        } else {
            out[i] = x;
        }
    }
    ramp = rampPrev = rampNow;
    playPos = playPosPrev = posNow;
    recordCount = recordCountPrev = recordNow;
}

ZARN_PLUGIN(gl_brake, 1, 1)

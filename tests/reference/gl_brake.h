// gl_brake~ for the differential test and fuzzer: the plain per-sample
// transcription of its algorithm, reference::Brake (what the transcriptions
// share is in tests/support/reference.h), and what a patch can send it,
// patch::gl_brake_case (tests/support/patch_inputs.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

// The shipped processor: "gl_brake.h" alone would name this file.
#include "../../effects/gl_brake.h"
#include "patch_inputs.h"
#include "reference.h"

namespace reference {

// A brake read position as the interpolation uses it, inside the buffer:
// held just above -1, where both slots exist; NaN as 0.
inline double heldAboveMinusOne(double pos) {
    const double lowest = double(std::nextafter(-1.0f, 0.0f));
    if (std::isnan(pos)) return 0.0;
    return pos < lowest ? lowest : pos;
}

struct Brake {
    float trig = 0;
    float speed = 0.5f;
    float invSamplingRate;
    float ramp = 0, rampPrev = 0;
    float playPos = 0, playPosPrev = 0;
    History buffer{};
    float recordCount = 0, recordCountPrev = 0;

    explicit Brake(int sampleRate) : invSamplingRate(float(1.0 / sampleRate)) {}

    void compute(int count, float** inputs, float** outputs) {
        if (count <= 0) return;
        const double T = heldTrig(trig);
        const double K = double(invSamplingRate) * double(speed);
        const bool braking = switchedOn(trig);
        for (int i = 0; i < count; ++i) {
            const float x = inputs[0][i];
            const float m = rampPrev > 1.0f ? 1.0f : rampPrev;
            const double R = double(m) * T + K;
            ramp = float(R);
            const double P = ((1.0 - R) + double(playPosPrev)) * T;
            playPos = float(P);
            const float n = recordCountPrev > 65535.0f ? 65535.0f : recordCountPrev;
            const double V = double(n) * T + 1.0;
            recordCount = float(V);
            const int32_t W = trunc32(V - 1.0);
            buffer.at(size_t(W)) = x;
            if (braking && playPos >= 65535.0f) {
                // Past the end of the buffer (a high rate or a low "speed"):
                // slot 65534 alone, the newest sample that stays recorded.
                outputs[0][i] = buffer.at(65534);
            } else if (braking) {
                const int32_t i0 = trunc32(heldAboveMinusOne(P));
                const double p = heldAboveMinusOne(playPos);
                const int32_t i1 = trunc32(1.0 + p);
                const double mixed = double(buffer.at(size_t(i1))) * (p - double(i0)) +
                                     double(buffer.at(size_t(i0))) * (double(i0 + 1) - p);
                outputs[0][i] = float(mixed);
            } else {
                outputs[0][i] = x;
            }
            recordCountPrev = recordCount;
            playPosPrev = playPos;
            rampPrev = ramp;
        }
    }
};

}  // namespace reference

namespace patch {

struct gl_brake_case : TrigCase<gl_brake, reference::Brake> {
    static constexpr int kAudio = 0;
    static constexpr bool kArithmetic = true;
    static std::unique_ptr<Ref> reference(int rate) { return std::make_unique<Ref>(rate); }
    // "speed" mostly on its slider; also beyond it (a stop can then run
    // past the end of the buffer or back below its start), and one that
    // ends a stop at the last slots, where the live sample is read.
    template <class S>
    static void controls(S& s, Shipped& a, Ref& b) {
        setTrig(a, b, anyTrig(s));
        const int kind = s.between(0, 19);
        if (kind < 2) {
            const double lastSlots = 1.0 / (2.0 * 65536.0 * double(a.invSamplingRate));
            a.speed = b.speed = float(lastSlots * s.uniform(0.998, 1.002));
        } else {
            a.speed = b.speed = kind < 16 ? slider(s, 0.5f, 3.0f)
                                          : pick(s, {0.0f, -0.0f, 1e-6f, 0.01f, 0.1f, -0.5f, -3.0f, 100.0f, 1e6f});
        }
    }
    template <class S>
    static float input(S& s, int) { return audio(s); }
    // At 192000 Hz a stop reads past the end of the buffer.
    static constexpr int kLongRunRates[] = {44100, 192000};
};

}  // namespace patch

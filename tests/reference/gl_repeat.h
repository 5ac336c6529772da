// gl_repeat~ for the differential test and fuzzer: the plain per-sample
// transcription of its algorithm, reference::Repeat (what the transcriptions
// share is in tests/support/reference.h), and what a patch can send it,
// patch::gl_repeat_case (tests/support/patch_inputs.h).
#pragma once

#include <cmath>
#include <cstdint>

// The shipped processor: "gl_repeat.h" alone would name this file.
#include "../../effects/gl_repeat.h"
#include "patch_inputs.h"
#include "reference.h"

namespace reference {

struct Repeat {
    float trig = 0;
    float heldLength = 0, heldLengthPrev = 0;
    float counter = 0, counterPrev = 0;
    int32_t phase = 0, phasePrev = 0;
    int32_t readPos = 0, readPosPrev = 0;
    History buffer{};

    void compute(int count, float** inputs, float** outputs) {
        if (count <= 0) return;
        const double S = heldTrig(trig);
        const bool looping = switchedOn(trig);
        for (int i = 0; i < count; ++i) {
            const float x0 = inputs[0][i];
            const float x1 = inputs[1][i];
            heldLength = readPosPrev > 0 ? heldLengthPrev : x0;
            const double Q = double(counterPrev) * S + S;
            counter = float(Q);
            int32_t L;
            if (heldLength > 65536.0f) L = 65536;
            else if (heldLength < 10.0f || std::isnan(heldLength)) L = 10;
            else L = trunc32(heldLength);
            phase = trunc32(Q) % L;
            readPos = phasePrev;
            const int32_t W = counter > 65536.0f ? 65535 : trunc32(double(counter) - 1.0);
            if (W >= 0) buffer.at(size_t(W)) = x1;
            outputs[0][i] = looping ? buffer.at(size_t(readPos)) : x1;
            readPosPrev = readPos;
            phasePrev = phase;
            counterPrev = counter;
            heldLengthPrev = heldLength;
        }
    }
};

}  // namespace reference

namespace patch {

struct gl_repeat_case : TrigCase<gl_repeat, reference::Repeat> {
    static constexpr int kAudio = 1;
    static constexpr bool kArithmetic = false;
    // Just below 2^24 samples, where the counter stops; a loop whose length
    // divides 2^24 + 1 then reads slot 0 and takes the length at every sample.
    template <class S>
    static void skipAhead(S& s, Shipped& a, Ref& b) {
        a.counter = a.counterPrev = b.counter = b.counterPrev = 16777216.0f - float(s.between(0, 300));
    }
    template <class S>
    static float input(S& s, int k) {
        if (k == 1) return audio(s);
        return chance(s, 0.2) ? pick(s, {97.0f, 257.0f, 673.0f, 24929.0f, 65281.0f}) : length(s, 10, 400);
    }
    static constexpr bool kLongLoop = true;
};

}  // namespace patch

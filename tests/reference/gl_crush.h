// gl_crush~ for the differential test and fuzzer: the plain per-sample
// transcription of its algorithm, reference::Crush (what the transcriptions
// share is in tests/support/reference.h), and what a patch can send it,
// patch::gl_crush_case (tests/support/patch_inputs.h).
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

// The shipped processor: "gl_crush.h" alone would name this file.
#include "../../effects/gl_crush.h"
#include "patch_inputs.h"
#include "reference.h"

namespace reference {

// A crush step: at least 0.001 (as the algorithm says), and so is NaN;
// +inf counts as the largest float.
inline float crushStep(float x) {
    if (std::isnan(x) || x < 0.001f) return 0.001f;
    return x > FLT_MAX ? FLT_MAX : x;
}

// The crush's sample-and-hold: the audio where `take` is 1, the value held
// before where it is 0. The same output as the weighted sum
// x2 * take + (1 - take) * held for finite values (only the sign of a
// held zero can differ, and a zero always crushes to +0), without the NaN
// that sum makes of an infinite value it weighs by 0.
inline float takeOrKeep(int32_t take, float x2, float heldBefore) { return take ? x2 : heldBefore; }

// A held value cut toward zero to whole steps; a quotient of 2^31 or more
// means a step finer than the value's own precision, and the value stays.
inline float quantized(float held, float step) {
    const double q = double(held) / double(step);
    if (!(std::fabs(q) < 2147483648.0)) return held;
    return float(double(step) * double(trunc32(q)));
}

struct Crush {
    int32_t holdCount = 0, holdCountPrev = 0;
    int32_t holdPhase = 0, holdPhasePrev = 0;
    float held = 0, heldPrev = 0;
    float trig = 0;

    void compute(int count, float** inputs, float** outputs) {
        if (count <= 0) return;
        const bool crushing = switchedOn(trig);
        for (int i = 0; i < count; ++i) {
            const float x0 = inputs[0][i];
            const float x2 = inputs[2][i];
            float s = 0;
            if (crushing) {
                const float x1 = inputs[1][i];
                s = crushStep(x1);
            }
            const int32_t n = wholeSamples(x0, 2);
            const int32_t r = holdCountPrev % n;
            holdCount = r + 1;
            holdPhase = r;
            const int32_t take = (holdPhasePrev == 0 && holdPhase > 0) ? 1 : 0;
            held = takeOrKeep(take, x2, heldPrev);
            if (crushing) {
                outputs[0][i] = quantized(held, s);
            } else {
                outputs[0][i] = x2;
            }
            holdPhasePrev = holdPhase;
            heldPrev = held;
            holdCountPrev = holdCount;
        }
    }
};

}  // namespace reference

namespace patch {

struct gl_crush_case : TrigCase<gl_crush, reference::Crush> {
    static constexpr int kAudio = 2;
    static constexpr bool kArithmetic = false;
    // Periods, steps (at least 0.001 as the algorithm says, often finer or
    // not a number) and audio, often far louder than the steps.
    template <class S>
    static float input(S& s, int k) {
        if (k == 0) return length(s, 2, 64);
        if (k == 2) return chance(s, 0.9) ? float(s.uniform(-1000, 1000)) : audio(s);
        const int kind = s.between(0, 19);
        if (kind < 12) return float(s.uniform(0.001, 0.5));
        if (kind < 16) return float(s.uniform(-0.01, 2));
        return pick(s, {0.0f, 0.001f, 0.0009f, 0.1f, 1e-5f, 1e-30f, -1.0f, -k2To40, 1e6f, FLT_MAX, kInf, -kInf, kNaN});
    }
};

}  // namespace patch

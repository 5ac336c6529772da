// gl_switch~ for the differential test and fuzzer: the plain per-sample
// transcription of its algorithm, reference::Switch (what the transcriptions
// share is in tests/support/reference.h), and what a patch can send it,
// patch::gl_switch_case (tests/support/patch_inputs.h).
#pragma once

#include <cstdint>

// The shipped processor: "gl_switch.h" alone would name this file.
#include "../../effects/gl_switch.h"
#include "patch_inputs.h"
#include "reference.h"

namespace reference {

struct Switch {
    float sel = 0;

    // A value that has no int32 truncation (NaN, infinities, out of range)
    // converts to one that is neither 0 nor 1.
    void compute(int count, float** inputs, float** outputs) {
        if (count <= 0) return;
        const float S = sel;
        const int32_t a = trunc32(S);
        const float u = S > 2.0f ? 1.0f : 0.0f;
        const int32_t b = trunc32(u * (S - 2.0f));
        int k;
        if (b == 0) k = a == 0 ? 0 : (a == 1 ? 1 : 2);
        else k = b == 1 ? 3 : 4;
        for (int i = 0; i < count; ++i) outputs[0][i] = inputs[k][i];
    }
};

}  // namespace reference

namespace patch {

struct gl_switch_case : TrigCase<gl_switch, reference::Switch> {
    static constexpr int kAudio = 0;
    static constexpr bool kArithmetic = false;
    template <class S>
    static void controls(S& s, Shipped& a, Ref& b) {
        a.sel = b.sel = chance(s, 0.5)
            ? pick(s, {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 0.5f, -0.5f, 1.999f, 2.999f, 3.5f, 4.5f, 5.0f, 100.0f,
                       -1.0f, -1.5f, -100.0f, kInf, -kInf, kNaN, 1e30f, -1e30f, 2147483648.0f, -2147483904.0f})
            : float(s.uniform(-10, 10));
    }
    template <class S>
    static void toggle(S& s, Shipped& a, Ref& b) { controls(s, a, b); }
    template <class S>
    static float input(S& s, int) { return audio(s); }
    // In the long runs "sel" follows the stretches: input 0 or 3.
    static constexpr int kLongRunRates[] = {48000};
    static void setStretch(Shipped& a, Ref& b, float trig) { a.sel = b.sel = 3 * trig; }
};

}  // namespace patch

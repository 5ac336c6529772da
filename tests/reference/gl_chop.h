// gl_chop~ for the differential test and fuzzer: the plain per-sample
// transcription of its algorithm, reference::Chop (what the transcriptions
// share is in tests/support/reference.h), and what a patch can send it,
// patch::gl_chop_case (tests/support/patch_inputs.h).
#pragma once

#include <cmath>
#include <cstdint>

// The shipped processor: "gl_chop.h" alone would name this file.
#include "../../effects/gl_chop.h"
#include "patch_inputs.h"
#include "reference.h"

namespace reference {

struct Chop {
    float pw = 0.5f;
    float trig = 0;
    float gateCount = 0, gateCountPrev = 0;
    float gap_amt = 1.0f;

    void compute(int count, float** inputs, float** outputs) {
        if (count <= 0) return;
        const float t = trig;
        const float p = pw;
        const float g = gap_amt;
        const bool gating = switchedOn(t);
        for (int i = 0; i < count; ++i) {
            const float x0 = inputs[0][i];
            const float x1 = inputs[1][i];
            float L;
            int32_t m;
            if (x0 < 10.0f || std::isnan(x0)) {
                L = 10.0f;
                m = 10;
            } else {
                L = x0;
                m = wholeSamples(x0, 10);
            }
            const int32_t k = trunc32(gateCountPrev) % m;
            gateCount = float(double(t) * double(k) + 1.0);
            if (gating) {
                const bool open = double(L) * double(p) > double(t) * double(k);
                outputs[0][i] = open ? x1 : float(double(x1) * (1.0 - double(g)));
            } else {
                outputs[0][i] = x1;
            }
            gateCountPrev = gateCount;
        }
    }
};

}  // namespace reference

namespace patch {

struct gl_chop_case : TrigCase<gl_chop, reference::Chop> {
    static constexpr int kAudio = 1;
    static constexpr bool kArithmetic = true;
    template <class S>
    static void controls(S& s, Shipped& a, Ref& b) {
        setTrig(a, b, anyTrig(s));
        a.pw = b.pw = slider(s, 0, 1);
        a.gap_amt = b.gap_amt = slider(s, 0, 1);
    }
    template <class S>
    static float input(S& s, int k) { return k == 0 ? length(s, 10, 500) : audio(s); }
    static void setStretch(Shipped& a, Ref& b, float trig) {
        setTrig(a, b, trig);
        a.pw = b.pw = 0.3f;
        a.gap_amt = b.gap_amt = 0.8f;
    }
};

}  // namespace patch

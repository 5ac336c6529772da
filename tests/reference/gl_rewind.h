// gl_rewind~ for the differential test and fuzzer: the plain per-sample
// transcription of its algorithm, reference::Rewind (what the transcriptions
// share is in tests/support/reference.h), and what a patch can send it,
// patch::gl_rewind_case (tests/support/patch_inputs.h).
#pragma once

#include <cmath>
#include <cstdint>

// The shipped processor: "gl_rewind.h" alone would name this file.
#include "../../effects/gl_rewind.h"
#include "patch_inputs.h"
#include "reference.h"

namespace reference {

// A slot of a 65536-slot history: the low 16 bits of the truncation
// (negative values wrap around from the end); a value without an int64
// truncation gives slot 0.
inline int32_t low16(double x) {
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return 0;
    return static_cast<int32_t>(static_cast<int64_t>(x) & 0xFFFF);
}

struct Rewind {
    float trig = 0;
    float rewindPos = 0, rewindPosPrev = 0;
    int32_t writeCount = 0, writeCountPrev = 0;
    History history{};

    void compute(int count, float** inputs, float** outputs) {
        if (count <= 0) return;
        const float t = trig;
        const int32_t advance = t == 0.0f ? 1 : 0;
        const bool rewinding = switchedOn(t);
        for (int i = 0; i < count; ++i) {
            const float x0 = inputs[0][i];
            const float x1 = inputs[1][i];
            const int32_t m = wholeSamples(x0, 100);
            const int32_t k = trunc32(rewindPosPrev);
            const int32_t r = k % m;
            rewindPos = float(double(t) * double(r + 1));
            // 32-bit wrap-around, done in unsigned arithmetic.
            writeCount = int32_t(uint32_t(writeCountPrev) + uint32_t(advance));
            const int32_t w = low16(double(writeCount) - double(t));
            history.at(size_t(w)) = x1;
            if (rewinding) {
                const double d = (double(w) + double(t)) - double(rewindPos);
                const int32_t p = low16(d < 0.0 ? d + 65536.0 : d);
                outputs[0][i] = history.at(size_t(p));
            } else {
                outputs[0][i] = x1;
            }
            writeCountPrev = writeCount;
            rewindPosPrev = rewindPos;
        }
    }
};

}  // namespace reference

namespace patch {

struct gl_rewind_case : TrigCase<gl_rewind, reference::Rewind> {
    static constexpr int kAudio = 1;
    static constexpr bool kArithmetic = false;
    // The counter just below 2^31, where it wraps.
    template <class S>
    static void skipAhead(S& s, Shipped& a, Ref& b) {
        a.writeCount = a.writeCountPrev = b.writeCount = b.writeCountPrev = INT32_MAX - s.between(0, 50000);
    }
    template <class S>
    static float input(S& s, int k) { return k == 0 ? length(s, 100, 3000) : audio(s); }
    static constexpr bool kLongLoop = true;
};

}  // namespace patch

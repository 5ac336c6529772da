// Fuzzes one shipped processor against the plain per-sample reference of
// its algorithm (tests/support/reference_effects.h): the fuzzer chooses the
// rate, block lengths, control values between blocks and the signals, each
// kept where the algorithm is fully determined. Any output bit that differs
// is a finding. Built once per effect: ZARN_FUZZ_CASE names its case below.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "gl_brake.h"
#include "gl_chop.h"
#include "gl_crush.h"
#include "gl_repeat.h"
#include "gl_rewind.h"
#include "gl_switch.h"
#include "reference_effects.h"

namespace {

// NaN as `lo`, everything else limited to lo..hi.
float within(float v, float lo, float hi) { return std::isnan(v) ? lo : std::fmin(std::fmax(v, lo), hi); }

// A check button: mostly 0 or 1, now and then a value between.
float checkButton(FuzzInput& in) {
    const uint8_t tag = in.byte();
    return tag < 192 ? float(tag & 1) : within(in.value(), 0, 1);
}

// Each case: the two processors, how the fuzzer's values become control
// values and input samples, and which input (if any) the shipped processor
// may get in place, sharing the output's memory.
struct gl_repeat_case {
    using Shipped = gl_repeat;
    using Ref = reference::Repeat;
    static constexpr int kInPlace = -1;
    static Ref* reference(int) { return new Ref(); }
    static void controls(FuzzInput& in, Shipped& s, Ref& r) { s.trig = r.trig = checkButton(in); }
    // Any length but NaN (the infinities are clamped); any audio, copied.
    static float input(int k, float v) { return k == 0 && std::isnan(v) ? 10.0f : v; }
};

struct gl_switch_case {
    using Shipped = gl_switch;
    using Ref = reference::Switch;
    static constexpr int kInPlace = -1;
    static Ref* reference(int) { return new Ref(); }
    static void controls(FuzzInput& in, Shipped& s, Ref& r) { s.sel = r.sel = in.value(); }
    static float input(int, float v) { return v; }
};

struct gl_brake_case {
    using Shipped = gl_brake;
    using Ref = reference::Brake;
    static constexpr int kInPlace = -1;
    static Ref* reference(int rate) { return new Ref(rate); }
    // "speed" within its slider keeps the read position inside the buffer
    // at 44100 and 48000 Hz; at 96000 and 192000 Hz a stop can run past its
    // end.
    static void controls(FuzzInput& in, Shipped& s, Ref& r) {
        s.trig = r.trig = checkButton(in);
        s.speed = r.speed = within(in.value(), 0.5f, 3.0f);
    }
    static float input(int, float v) { return within(v, -1e6f, 1e6f); }
};

struct gl_rewind_case {
    using Shipped = gl_rewind;
    using Ref = reference::Rewind;
    static constexpr int kInPlace = 1;
    static Ref* reference(int) { return new Ref(); }
    static void controls(FuzzInput& in, Shipped& s, Ref& r) { s.trig = r.trig = float(in.byte() & 1); }
    static float input(int k, float v) { return k == 0 ? within(v, -1e12f, 65536.0f) : v; }
};

struct gl_chop_case {
    using Shipped = gl_chop;
    using Ref = reference::Chop;
    static constexpr int kInPlace = 1;
    static Ref* reference(int) { return new Ref(); }
    // |"trig"| up to 2 and periods up to 10^9 keep t * k + 1 in int32 range.
    static void controls(FuzzInput& in, Shipped& s, Ref& r) {
        const uint8_t tag = in.byte();
        s.trig = r.trig = tag < 128 ? float(tag & 1) : within(in.value(), -2, 2);
        s.pw = r.pw = within(in.value(), -1e6f, 1e6f);
        s.gap_amt = r.gap_amt = within(in.value(), -1e6f, 1e6f);
    }
    static float input(int k, float v) { return k == 0 ? within(v, -1e12f, 1e9f) : within(v, -1e30f, 1e30f); }
};

struct gl_crush_case {
    using Shipped = gl_crush;
    using Ref = reference::Crush;
    static constexpr int kInPlace = 2;
    static Ref* reference(int) { return new Ref(); }
    static void controls(FuzzInput& in, Shipped& s, Ref& r) {
        const uint8_t tag = in.byte();
        s.trig = r.trig = tag < 128 ? float(tag & 1) : within(in.value(), -3, 3);
    }
    // Periods below 2^31; audio within +-10^6 and steps of at least 0.001
    // keep the quotient in int32 range.
    static float input(int k, float v) {
        if (k == 0) return within(v, -1e12f, 2147483520.0f);
        return within(v, -1e6f, 1e6f);
    }
};

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <class Case>
class Pair {
public:
    explicit Pair(int rate) : shipped_(new typename Case::Shipped()), ref_(Case::reference(rate)) {
        shipped_->init(rate);
        signals_.resize(size_t(shipped_->getNumInputs()));
    }

    void controls(FuzzInput& in) { Case::controls(in, *shipped_, *ref_); }

    // New signals for blocks of n samples: each input one held value or a
    // fresh value per sample.
    void draw(FuzzInput& in, int n) {
        for (size_t k = 0; k < signals_.size(); ++k) {
            const bool held = in.byte() & 1;
            signals_[k].assign(size_t(n), Case::input(int(k), in.value()));
            for (int i = 1; i < n && !held; ++i) signals_[k][size_t(i)] = Case::input(int(k), in.value());
        }
    }

    // One block through both; aborts at the first differing bit.
    void run(long at) {
        const size_t n = signals_[0].size();
        std::vector<float*> refIn, shippedIn;
        for (auto& s : signals_) refIn.push_back(s.data()), shippedIn.push_back(s.data());
        want_.assign(n, 0);
        got_.assign(n, 0);
        if (Case::kInPlace >= 0) {
            got_ = signals_[Case::kInPlace];
            shippedIn[Case::kInPlace] = got_.data();
        }
        float* wantOut = want_.data();
        float* gotOut = got_.data();
        ref_->compute(int(n), refIn.data(), &wantOut);
        shipped_->compute(int(n), shippedIn.data(), &gotOut);
        for (size_t i = 0; i < n; ++i) {
            if (sameBits(want_[i], got_[i])) continue;
            std::fprintf(stderr, "sample %ld (block of %zu): reference %a, shipped %a\n", at + long(i), n,
                         double(want_[i]), double(got_[i]));
            std::abort();
        }
    }

private:
    std::unique_ptr<typename Case::Shipped> shipped_;
    std::unique_ptr<typename Case::Ref> ref_;
    std::vector<std::vector<float>> signals_;
    std::vector<float> want_, got_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    static const int kRates[] = {44100, 48000, 96000, 192000};
    Pair<ZARN_FUZZ_CASE> pair(kRates[in.byte() & 3]);
    pair.controls(in);
    long at = 0;
    while (!in.done() && at < (1L << 18)) {
        const uint8_t op = in.byte();
        if (op % 4 == 0) {
            pair.controls(in);
            continue;
        }
        const int n = blockLength(in);
        pair.draw(in, n);
        // Now and then many blocks with the same signals, to reach the
        // states that take long to build (a full buffer, a finished stop).
        const int blocks = op % 4 == 3 ? 1 + in.byte() : 1;
        for (int b = 0; b < blocks; ++b, at += n) pair.run(at);
    }
    return 0;
}

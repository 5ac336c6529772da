// Fuzzes one shipped processor against the plain per-sample reference of
// its algorithm (tests/reference/<effect>.h): the fuzzer's bytes choose the
// rate, the block lengths, the control values and mode switches between
// blocks, and the signals, from everything a patch can send, as the
// differential test draws them (tests/support/patch_inputs.h and the
// effect's case). Any output bit that differs is a finding. Built once per
// effect: ZARN_FUZZ_CASE names its case, patch::<effect>_case, which the
// generated references.h brings in with every other.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "float_bits.h"
#include "fuzz_input.h"
#include "patch_inputs.h"
#include "references.h"

namespace {

// The choices of patch_inputs.h from the fuzzer's bytes.
struct FuzzSource {
    FuzzInput& in;
    int between(int lo, int hi) { return in.between(lo, hi); }
    double uniform(double lo, double hi) { return lo + (hi - lo) * (in.u16() / 65535.0); }
    float anyFloat() { return in.value(); }
};

template <class Case>
class Pair {
public:
    explicit Pair(int rate) : shipped_(new typename Case::Shipped()), ref_(Case::reference(rate)) {
        shipped_->init(rate);
        signals_.resize(size_t(shipped_->getNumInputs()));
    }

    void controls(FuzzSource& s) { Case::controls(s, *shipped_, *ref_); }
    void toggle(FuzzSource& s) { Case::toggle(s, *shipped_, *ref_); }
    void skipAhead(FuzzSource& s) { Case::skipAhead(s, *shipped_, *ref_); }

    // New signals for blocks of n samples: each input one held value or a
    // fresh value per sample.
    void draw(FuzzSource& s, int n) {
        for (size_t k = 0; k < signals_.size(); ++k) {
            const bool held = s.in.byte() & 1;
            signals_[k].assign(size_t(n), Case::input(s, int(k)));
            for (int i = 1; i < n && !held; ++i) signals_[k][size_t(i)] = Case::input(s, int(k));
        }
    }

    // One block through both, the audio input in place for the shipped
    // one; aborts at the first differing bit (two NaNs that arithmetic
    // made may differ in their payloads).
    void run(long at) {
        const size_t n = signals_[0].size();
        std::vector<float*> refIn, shippedIn;
        for (auto& s : signals_) refIn.push_back(s.data()), shippedIn.push_back(s.data());
        want_.assign(n, 0);
        got_ = signals_[Case::kAudio];
        shippedIn[Case::kAudio] = got_.data();
        float* wantOut = want_.data();
        float* gotOut = got_.data();
        ref_->compute(int(n), refIn.data(), &wantOut);
        shipped_->compute(int(n), shippedIn.data(), &gotOut);
        for (size_t i = 0; i < n; ++i) {
            if (sameBits(want_[i], got_[i])) continue;
            if (Case::kArithmetic && std::isnan(want_[i]) && std::isnan(got_[i])) continue;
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

// A rate, controls, then operations: new controls, a mode switch, a skip
// ahead, one block, or many blocks of the same signals, which reach the
// states that take long to build (a full buffer, a finished stop).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    FuzzSource source{in};
    Pair<patch::ZARN_FUZZ_CASE> pair(patch::rate(source));
    pair.controls(source);
    long at = 0;
    while (!in.done() && at < (1L << 18)) {
        const uint8_t op = in.byte() % 8;
        if (op == 0) pair.controls(source);
        if (op == 1) pair.toggle(source);
        if (op == 2) pair.skipAhead(source);
        if (op < 3) continue;
        const int n = patch::blockLength(source);
        if (n == 0) continue;
        pair.draw(source, n);
        const int blocks = op >= 6 ? 1 + in.byte() : 1;
        for (int b = 0; b < blocks; ++b, at += n) pair.run(at);
    }
    return 0;
}

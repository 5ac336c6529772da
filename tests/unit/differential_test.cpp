// Each shipped processor against a plain per-sample transcription of its
// algorithm (tests/reference/<effect>.h, every one of them by the generated
// references.h), over random runs of everything a patch can send
// (patch_inputs.h and the effect's case): sample rates from 1 Hz to 384 kHz, random
// block lengths up to 2^18, controls changed and the mode switched at
// block edges, signals that jump between steady stretches, noise and edge
// values; and runs in blocks of one length each, up to 2^18 samples. Every
// output sample must match bit for bit.
// Fixed seeds: a failure names its effect, run, block and sample, and
// reproduces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "float_bits.h"
#include "patch_inputs.h"
#include "references.h"

namespace {

using Signal = std::vector<float>;

// The choices of patch_inputs.h from a seeded generator.
class Rng {
public:
    explicit Rng(uint64_t seed) : gen_(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen_); }
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
    float anyFloat() { return fromBits(uint32_t(gen_())); }

private:
    std::mt19937_64 gen_;
};

// Input k of an effect as a signal made of stretches of random length,
// some longer than a recording, each either one value held or a fresh
// value per sample, so that both steady states and every-sample changes
// occur. The audio is mostly fresh, the other inputs mostly held.
template <class Case>
Signal drawSignal(Rng& rng, size_t length, int k) {
    Signal s(length);
    for (size_t pos = 0; pos < length;) {
        const int longest = patch::chance(rng, 0.9) ? 20000 : 200000;
        const size_t stretch = std::min(length - pos, size_t(rng.between(1, longest)));
        const bool held = patch::chance(rng, k == Case::kAudio ? 0.3 : 0.7);
        const float value = Case::input(rng, k);
        for (size_t i = 0; i < stretch; ++i) s[pos + i] = held ? value : Case::input(rng, k);
        pos += stretch;
    }
    return s;
}

template <class Case>
std::vector<Signal> drawInputs(Rng& rng, size_t length) {
    std::vector<Signal> inputs;
    const int count = std::make_unique<typename Case::Shipped>()->getNumInputs();
    for (int k = 0; k < count; ++k)
        inputs.push_back(drawSignal<Case>(rng, length, k));
    return inputs;
}

// Bit for bit; but a NaN that arithmetic makes of two NaNs may carry the
// payload of either, which is the processor's choice, not ours.
template <class Case>
bool sameOutput(float want, float got) {
    return sameBits(want, got) || (Case::kArithmetic && std::isnan(want) && std::isnan(got));
}

// The shipped processor and the reference side by side, fed the same
// blocks of `inputs`; the shipped one gets the audio input in place,
// sharing the output's memory.
template <class Case>
class Lockstep {
public:
    using Shipped = typename Case::Shipped;
    using Ref = typename Case::Ref;

    Lockstep(int rate, std::vector<Signal> inputs)
        : shipped(std::make_unique<Shipped>()), ref(Case::reference(rate)), inputs_(std::move(inputs)),
          want_(length()), got_(length()), refIn_(inputs_.size()), shippedIn_(inputs_.size()) {
        shipped->init(rate);
    }

    size_t length() const { return inputs_[0].size(); }

    // Runs the `n` samples from `pos` on through both; false, after a
    // failure that names the first sample that differs, if any does.
    bool runBlock(size_t pos, int n) {
        for (size_t k = 0; k < inputs_.size(); ++k) refIn_[k] = shippedIn_[k] = inputs_[k].data() + pos;
        float* wantOut = want_.data() + pos;
        float* gotOut = got_.data() + pos;
        const size_t shared = size_t(Case::kAudio);
        std::copy(refIn_[shared], refIn_[shared] + n, gotOut);
        shippedIn_[shared] = gotOut;
        ref->compute(n, refIn_.data(), &wantOut);
        shipped->compute(n, shippedIn_.data(), &gotOut);
        const size_t block = blocks_++;
        for (int i = 0; i < n; ++i) {
            if (!sameOutput<Case>(wantOut[i], gotOut[i])) {
                ADD_FAILURE() << "block " << block << " (" << n << " samples), sample " << pos + size_t(i)
                              << ": want " << std::hexfloat << wantOut[i] << ", got " << gotOut[i];
                return false;
            }
        }
        return true;
    }

    std::unique_ptr<Shipped> shipped;
    std::unique_ptr<Ref> ref;

private:
    std::vector<Signal> inputs_;
    Signal want_, got_;
    std::vector<float*> refIn_, shippedIn_;
    size_t blocks_ = 0;
};

// Runs of fresh processor pairs, each at a rate of its own; before each
// block the controls may change, the mode may switch, and the state may
// skip ahead by hours.
struct RandomRun {
    const char* name;
    uint64_t seed;
    int pairs;
    size_t samples;        // per pair
    double controlChange;  // chance of new control values before a block
    double toggle;         // chance of the mode switching before a block
    double skipAhead;      // chance of a skip ahead before a block
};

const RandomRun kRuns[] = {
    {"busy controls", 1, 4, 60000, 0.3, 0.2, 0.02},
    {"mode switched often", 2, 10, 25000, 0.02, 0.4, 0.01},
    {"many rates", 3, 40, 8000, 0.01, 0.05, 0.005},
    {"steady controls", 4, 1, 300000, 0.01, 0.01, 0.002},
    {"rare changes", 5, 1, 400000, 0.001, 0.001, 0.0005},
};

template <class Case>
void expectSameOutput(const RandomRun& run) {
    SCOPED_TRACE(run.name);
    for (int pair = 0; pair < run.pairs; ++pair) {
        Rng rng(run.seed * 1000 + uint64_t(pair));
        const int rate = patch::rate(rng);
        SCOPED_TRACE(testing::Message() << "pair " << pair << " at " << rate << " Hz");
        Lockstep<Case> both(rate, drawInputs<Case>(rng, run.samples));
        Case::controls(rng, *both.shipped, *both.ref);
        for (size_t pos = 0; pos < both.length();) {
            const double change = rng.uniform(0, 1);
            if (change < run.controlChange) Case::controls(rng, *both.shipped, *both.ref);
            else if (change < run.controlChange + run.toggle) Case::toggle(rng, *both.shipped, *both.ref);
            if (patch::chance(rng, run.skipAhead)) Case::skipAhead(rng, *both.shipped, *both.ref);
            const int n = int(std::min<size_t>(size_t(patch::blockLength(rng)), both.length() - pos));
            if (!both.runBlock(pos, n)) return;
            pos += size_t(n);
        }
    }
}

// Blocks of one length throughout, from 1 sample to 2^18: Pd takes any
// power of two for the blocks of a subpatch (from 0.56 any multiple of
// 64), and a block longer than a 65536-slot recording must stay exact and
// inside it.
const std::vector<int> kBlockLengths = {1, 64, 65535, 65536, 65537, 131072, 262144};

// "trig" over the stretches of such a run: off, on, on, off, on. Each
// stretch is a whole number of blocks and longer than a recording.
const float kStretchTrigs[] = {0, 1, 1, 0, 1};

size_t stretchLength(int blockLength) {
    const size_t length = size_t(blockLength);
    return (70000 + length - 1) / length * length;
}

size_t longRunLength(int blockLength) { return std::size(kStretchTrigs) * stretchLength(blockLength); }

// For every length of `blockLengths`, fresh processors at `rate` and the
// stretches of kStretchTrigs, each set by the case's setStretch. A
// `loopLength` other than 0 holds input 0 at that length.
template <class Case>
void expectSameOutputInLongBlocks(int rate, float loopLength = 0,
                                  const std::vector<int>& blockLengths = kBlockLengths) {
    for (int blockLength : blockLengths) {
        SCOPED_TRACE(testing::Message() << "blocks of " << blockLength);
        Rng rng{uint64_t(blockLength) + uint64_t(rate)};
        std::vector<Signal> inputs = drawInputs<Case>(rng, longRunLength(blockLength));
        if (loopLength != 0) std::fill(inputs[0].begin(), inputs[0].end(), loopLength);
        Lockstep<Case> both(rate, std::move(inputs));
        const size_t stretch = stretchLength(blockLength);
        for (size_t pos = 0; pos < both.length(); pos += size_t(blockLength)) {
            if (pos % stretch == 0) Case::setStretch(*both.shipped, *both.ref, kStretchTrigs[pos / stretch]);
            if (!both.runBlock(pos, blockLength)) return;
        }
    }
}

// A loop longer than the recording, held for long enough to wrap around
// it, in Pd's blocks and in blocks that are not a power of two.
const float kLongLoopLength = 70000;
const std::vector<int> kLongLoopBlocks = {64, 65537};

template <class Case>
void expectSameOutputInRandomRuns() {
    for (const RandomRun& run : kRuns) expectSameOutput<Case>(run);
}

template <class Case>
void expectSameOutputInBlocksOfOneLength() {
    for (int rate : Case::kLongRunRates) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        expectSameOutputInLongBlocks<Case>(rate);
        if (Case::kLongLoop) expectSameOutputInLongBlocks<Case>(rate, kLongLoopLength, kLongLoopBlocks);
    }
}

// A test that runs a function.
class Run : public testing::Test {
public:
    explicit Run(void (*body)()) : body_(body) {}
    void TestBody() override { body_(); }

private:
    void (*body_)();
};

// Every effect's tests, one suite per effect named by it, such as
// Differential/gl_name.RandomRuns. (Typed tests would do the same, but
// CMake's test discovery cannot name them by effect.)
template <class Case>
void addTests() {
    const std::string suite = std::string("Differential/") + patch::caseName<Case>();
    auto add = [&](const char* name, void (*body)()) {
        testing::RegisterTest(suite.c_str(), name, nullptr, nullptr, __FILE__, __LINE__,
                              [body]() -> testing::Test* { return new Run(body); });
    };
    add("RandomRuns", expectSameOutputInRandomRuns<Case>);
    add("BlocksOfOneLength", expectSameOutputInBlocksOfOneLength<Case>);
}

template <class... Cases>
bool addEveryCase(patch::CaseList<Cases...>) {
    (addTests<Cases>(), ...);
    return true;
}

[[maybe_unused]] const bool kAdded = addEveryCase(patch::EveryCase{});

}  // namespace

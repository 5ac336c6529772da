// Each shipped processor against a plain per-sample transcription of its
// algorithm (reference_effects.h), over long random runs: random block
// splits, random control changes between blocks, signals that jump between
// steady stretches, noise and edge values; and runs in blocks of one
// length each, up to 2^18 samples. Every output sample must match bit for
// bit. Only inputs whose result is fully determined are drawn.
// Fixed seeds: a failure names its run, block and sample, and reproduces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "gl_brake.h"
#include "gl_chop.h"
#include "gl_crush.h"
#include "gl_repeat.h"
#include "gl_rewind.h"
#include "gl_switch.h"
#include "reference_effects.h"

namespace {

using Signal = std::vector<float>;

const float kInf = std::numeric_limits<float>::infinity();
const float k2To40 = 1099511627776.0f;

class Rng {
public:
    explicit Rng(uint64_t seed) : gen_(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen_); }
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
    bool chance(double p) { return uniform(0, 1) < p; }
    float pick(std::initializer_list<float> values) {
        return values.begin()[between(0, int(values.size()) - 1)];
    }

private:
    std::mt19937_64 gen_;
};

using Draw = std::function<float(Rng&)>;

// A signal made of stretches of random length, each either one value held
// or a fresh value per sample, so that both steady states and every-sample
// changes occur.
Signal drawSignal(Rng& rng, size_t length, const Draw& draw) {
    Signal s(length);
    for (size_t pos = 0; pos < length;) {
        const size_t stretch = std::min(length - pos, size_t(rng.between(1, 20000)));
        const bool held = rng.chance(0.7);
        const float value = draw(rng);
        for (size_t i = 0; i < stretch; ++i) s[pos + i] = held ? value : draw(rng);
        pos += stretch;
    }
    return s;
}

// Audio within +-`limit`, now and then an edge value: signed zeros,
// denormals, the limits themselves.
Draw audio(float limit) {
    return [limit](Rng& rng) {
        if (rng.chance(0.97)) return float(rng.uniform(-1, 1));
        return rng.pick({0.0f, -0.0f, 1e-40f, -1e-40f, 1e-30f, 1.0f, -1.0f, limit, -limit});
    };
}

int drawBlockSize(Rng& rng) {
    const int kind = rng.between(0, 19);
    if (kind == 0) return 0;
    if (kind < 6) return rng.between(1, 16);
    if (kind < 12) return 64;
    if (kind < 19) return rng.between(1, 1024);
    return 4096;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct RandomRun {
    const char* name;
    uint64_t seed;
    size_t samples;
    double controlChange;  // chance of new control values before a block
};

// The shipped processor and the reference side by side, fed the same
// blocks of `inputs`; `audioInput`, when not -1, names an input that the
// shipped processor gets in place, sharing the output's memory.
template <class Shipped, class Ref>
class Lockstep {
public:
    Lockstep(Shipped& shipped, Ref& ref, std::vector<Signal> inputs, int audioInput)
        : shipped_(shipped), ref_(ref), inputs_(std::move(inputs)), audioInput_(audioInput),
          want_(length()), got_(length()), refIn_(inputs_.size()), shippedIn_(inputs_.size()) {}

    size_t length() const { return inputs_[0].size(); }

    // Runs the `n` samples from `pos` on through both; false, after a
    // failure that names the first sample that differs, if any does.
    bool runBlock(size_t pos, int n) {
        for (size_t k = 0; k < inputs_.size(); ++k) refIn_[k] = shippedIn_[k] = inputs_[k].data() + pos;
        float* wantOut = want_.data() + pos;
        float* gotOut = got_.data() + pos;
        if (audioInput_ >= 0) {
            std::copy(refIn_[size_t(audioInput_)], refIn_[size_t(audioInput_)] + n, gotOut);
            shippedIn_[size_t(audioInput_)] = gotOut;
        }
        ref_.compute(n, refIn_.data(), &wantOut);
        shipped_.compute(n, shippedIn_.data(), &gotOut);
        const size_t block = blocks_++;
        for (int i = 0; i < n; ++i) {
            if (!sameBits(wantOut[i], gotOut[i])) {
                ADD_FAILURE() << "block " << block << " (" << n << " samples), sample " << pos + size_t(i)
                              << ": want " << std::hexfloat << wantOut[i] << ", got " << gotOut[i];
                return false;
            }
        }
        return true;
    }

private:
    Shipped& shipped_;
    Ref& ref_;
    std::vector<Signal> inputs_;
    int audioInput_;
    Signal want_, got_;
    std::vector<float*> refIn_, shippedIn_;
    size_t blocks_ = 0;
};

// Random block lengths and random control changes between blocks.
template <class Shipped, class Ref, class SetControls>
void expectSameOutput(const RandomRun& run, Shipped& shipped, Ref& ref, std::vector<Signal> inputs,
                      SetControls setControls, int audioInput = -1) {
    SCOPED_TRACE(run.name);
    Rng rng(run.seed ^ 0x5eed);
    Lockstep<Shipped, Ref> both(shipped, ref, std::move(inputs), audioInput);
    setControls(rng, shipped, ref);
    for (size_t pos = 0; pos < both.length();) {
        const int n = int(std::min<size_t>(size_t(drawBlockSize(rng)), both.length() - pos));
        if (rng.chance(run.controlChange)) setControls(rng, shipped, ref);
        if (!both.runBlock(pos, n)) return;
        pos += size_t(n);
    }
}

// Blocks of one length throughout, from 1 sample to 2^18: Pd takes any
// power of two for the blocks of a subpatch (from 0.56 any multiple of
// 64), and a block longer than a 65536-slot recording must stay exact and
// inside it.
const int kBlockLengths[] = {1, 64, 65535, 65536, 65537, 131072, 262144};

// "trig" over the stretches of such a run: off, on, on, off, on. Each
// stretch is a whole number of blocks and longer than a recording.
const float kStretchTrigs[] = {0, 1, 1, 0, 1};

size_t stretchLength(int blockLength) {
    const size_t length = size_t(blockLength);
    return (70000 + length - 1) / length * length;
}

size_t longRunLength(int blockLength) { return std::size(kStretchTrigs) * stretchLength(blockLength); }

// `inputs` are longRunLength(blockLength) samples long; setTrig(shipped,
// ref, trig) sets "trig" in both.
template <class Shipped, class Ref, class SetTrig>
void expectSameOutputInBlocksOf(int blockLength, Shipped& shipped, Ref& ref, std::vector<Signal> inputs,
                                SetTrig setTrig, int audioInput = -1) {
    SCOPED_TRACE(testing::Message() << "blocks of " << blockLength);
    Lockstep<Shipped, Ref> both(shipped, ref, std::move(inputs), audioInput);
    const size_t stretch = stretchLength(blockLength);
    for (size_t pos = 0; pos < both.length(); pos += size_t(blockLength)) {
        if (pos % stretch == 0) setTrig(shipped, ref, kStretchTrigs[pos / stretch]);
        if (!both.runBlock(pos, blockLength)) return;
    }
}

// The same for every length of kBlockLengths, each with fresh processors:
// the shipped one initialised at `rate`, the reference from makeRef(); one
// input signal from each of `draws`.
template <class Shipped, class MakeRef, class SetTrig>
void expectSameOutputInLongBlocks(int rate, MakeRef makeRef, const std::vector<Draw>& draws, SetTrig setTrig,
                                  int audioInput = -1) {
    for (int blockLength : kBlockLengths) {
        Rng rng{uint64_t(blockLength) + uint64_t(rate)};
        std::vector<Signal> inputs;
        for (const Draw& draw : draws) inputs.push_back(drawSignal(rng, longRunLength(blockLength), draw));
        auto shipped = std::make_unique<Shipped>();
        auto ref = makeRef();
        shipped->init(rate);
        expectSameOutputInBlocksOf(blockLength, *shipped, *ref, std::move(inputs), setTrig, audioInput);
    }
}

const auto setTrigs = [](auto& shipped, auto& ref, float trig) { shipped.trig = ref.trig = trig; };

const RandomRun kRuns[] = {
    {"busy controls", 1, 250000, 0.3},
    {"steady controls", 2, 300000, 0.01},
    {"rare changes", 3, 400000, 0.001},
};

// "trig" as the check button sends it, now and then a value between.
float checkButton(Rng& rng) { return rng.chance(0.85) ? rng.pick({0, 1}) : float(rng.uniform(0, 1)); }

TEST(Differential, Repeat) {
    const Draw lengths = [](Rng& rng) {
        const int kind = rng.between(0, 19);
        if (kind < 12) return float(rng.between(10, 400)) + rng.pick({0, 0.5f, 0.99f});
        if (kind < 14) return float(rng.uniform(-20, 20));
        if (kind < 17) return float(rng.uniform(-100, 70000));
        return rng.pick({9.99f, 10, 10.7f, 65535.9f, 65536, 65536.5f, kInf, -kInf, k2To40, -k2To40});
    };
    // Past 2^24 samples a loop whose length divides 2^24 + 1 reads slot 0
    // and takes the length at every sample.
    const Draw lengthsAtFullCount = [lengths](Rng& rng) {
        return rng.chance(0.3) ? rng.pick({97, 257, 673, 24929, 65281}) : lengths(rng);
    };
    for (const RandomRun& run : kRuns) {
        // Once as it comes; once with the counter now and then moved to
        // just below 2^24, where with "trig" 1 it soon stands still.
        for (bool nearFullCount : {false, true}) {
            SCOPED_TRACE(nearFullCount ? "counter near 2^24" : "counter from 0");
            Rng rng(run.seed + (nearFullCount ? 24 : 0));
            auto shipped = std::make_unique<gl_repeat>();
            auto ref = std::make_unique<reference::Repeat>();
            shipped->init(44100);
            auto setControls = [nearFullCount](Rng& r, gl_repeat& s, reference::Repeat& f) {
                s.trig = f.trig = checkButton(r);
                if (nearFullCount && r.chance(0.3))
                    s.counter = s.counterPrev = f.counter = f.counterPrev = 16777216.0f - float(r.between(0, 300));
            };
            expectSameOutput(run, *shipped, *ref,
                             {drawSignal(rng, run.samples, nearFullCount ? lengthsAtFullCount : lengths),
                              drawSignal(rng, run.samples, audio(1e30f))},
                             setControls);
        }
    }
    expectSameOutputInLongBlocks<gl_repeat>(
        44100, [] { return std::make_unique<reference::Repeat>(); }, {lengths, audio(1e30f)}, setTrigs);
}

TEST(Differential, Switch) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto setSel = [nan](Rng& r, gl_switch& s, reference::Switch& f) {
        s.sel = f.sel = r.chance(0.5)
            ? r.pick({0, 1, 2, 3, 4, 0.5f, -0.5f, 1.999f, 2.999f, 3.5f, 4.5f, 5, 100, -1, -1.5f,
                      -100, kInf, -kInf, nan, 1e30f, -1e30f, 2147483648.0f, -2147483904.0f})
            : float(r.uniform(-10, 10));
    };
    // Edge values on the inputs too: the copy must keep NaN payloads.
    const Draw anything = [](Rng& rng) {
        if (rng.chance(0.95)) return float(rng.uniform(-1, 1));
        uint32_t bits = uint32_t(rng.between(0, 0x7fffffff)) | 0x7f800001u;
        float payloadNaN;
        std::memcpy(&payloadNaN, &bits, sizeof bits);
        return rng.pick({payloadNaN, kInf, -kInf, -0.0f, 1e-40f});
    };
    for (const RandomRun& run : kRuns) {
        Rng rng(run.seed);
        gl_switch shipped;
        reference::Switch ref;
        shipped.init(48000);
        std::vector<Signal> inputs;
        for (int k = 0; k < 5; ++k) inputs.push_back(drawSignal(rng, run.samples, anything));
        expectSameOutput(run, shipped, ref, inputs, setSel);
    }
    // "sel" follows the stretches: input 0 or 3.
    expectSameOutputInLongBlocks<gl_switch>(
        48000, [] { return std::make_unique<reference::Switch>(); }, std::vector<Draw>(5, anything),
        [](gl_switch& s, reference::Switch& f, float trig) { s.sel = f.sel = 3 * trig; }, 0);
}

TEST(Differential, Brake) {
    // "speed" within its slider range at the usual rates keeps the read
    // position inside the buffer, where the algorithm is fully determined.
    auto setControls = [](Rng& r, gl_brake& s, reference::Brake& f) {
        s.trig = f.trig = checkButton(r);
        s.speed = f.speed = r.chance(0.8) ? float(r.uniform(0.5, 3)) : r.pick({0.5f, 1, 3});
    };
    // At 96000 and 192000 Hz a stop reads past the end of the buffer.
    for (const RandomRun& run : kRuns) {
        for (int rate : {44100, 48000, 96000, 192000}) {
            SCOPED_TRACE(rate);
            Rng rng(run.seed + uint64_t(rate));
            auto shipped = std::make_unique<gl_brake>();
            auto ref = std::make_unique<reference::Brake>(rate);
            shipped->init(rate);
            expectSameOutput(run, *shipped, *ref, {drawSignal(rng, run.samples, audio(1e6f))}, setControls);
        }
    }
    for (int rate : {44100, 192000}) {
        SCOPED_TRACE(rate);
        expectSameOutputInLongBlocks<gl_brake>(
            rate, [rate] { return std::make_unique<reference::Brake>(rate); }, {audio(1e6f)}, setTrigs, 0);
    }
}

TEST(Differential, Rewind) {
    // Finite loop lengths up to 65536 and "trig" at 0 or 1 keep the read
    // slot inside the history, where the algorithm is fully determined.
    const Draw lengths = [](Rng& rng) {
        const int kind = rng.between(0, 19);
        if (kind < 14) return float(rng.between(100, 3000)) + rng.pick({0, 0.5f, 0.99f});
        if (kind < 16) return float(rng.uniform(-1000, 100));
        if (kind < 19) return float(rng.uniform(100, 65536));
        return rng.pick({99.9f, 100, 130.7f, 50, 65536, -k2To40});
    };
    auto setTrig = [](Rng& r, gl_rewind& s, reference::Rewind& f) { s.trig = f.trig = r.pick({0, 1}); };
    for (const RandomRun& run : kRuns) {
        // Once from the start, once with the counter about to wrap past 2^31 - 1.
        for (int32_t counter : {0, INT32_MAX - 50000}) {
            SCOPED_TRACE(counter);
            Rng rng(run.seed + uint64_t(counter));
            auto shipped = std::make_unique<gl_rewind>();
            auto ref = std::make_unique<reference::Rewind>();
            shipped->init(44100);
            shipped->writeCount = shipped->writeCountPrev = ref->writeCount = ref->writeCountPrev = counter;
            expectSameOutput(run, *shipped, *ref,
                             {drawSignal(rng, run.samples, lengths), drawSignal(rng, run.samples, audio(1e30f))},
                             setTrig, 1);
        }
    }
    expectSameOutputInLongBlocks<gl_rewind>(
        44100, [] { return std::make_unique<reference::Rewind>(); }, {lengths, audio(1e30f)}, setTrigs, 1);
}

TEST(Differential, Chop) {
    // Without a buffer every finite control value is determined, as long
    // as the count t * k + 1 keeps an int32 truncation: |"trig"| up to 2
    // with periods up to 10^9.
    const Draw periods = [](Rng& rng) {
        const int kind = rng.between(0, 19);
        if (kind < 13) return float(rng.between(10, 500)) + rng.pick({0, 0.25f, 0.5f, 0.99f});
        if (kind < 15) return float(rng.uniform(-50, 10));
        if (kind < 19) return float(rng.uniform(10, 1e6));
        return rng.pick({9.99f, 10, 12.5f, 1e9f, -k2To40});
    };
    auto share = [](Rng& r) {
        const int kind = r.between(0, 9);
        if (kind < 6) return float(r.uniform(0, 1));
        if (kind < 8) return r.pick({0, 1, 0.1f, 0.25f, 0.5f});
        return kind < 9 ? float(r.uniform(-3, 3)) : r.pick({-1e6f, 1e6f});
    };
    auto setControls = [share](Rng& r, gl_chop& s, reference::Chop& f) {
        s.trig = f.trig = r.chance(0.8) ? r.pick({0, 1}) : float(r.uniform(-2, 2));
        s.pw = f.pw = share(r);
        s.gap_amt = f.gap_amt = share(r);
    };
    for (const RandomRun& run : kRuns) {
        Rng rng(run.seed);
        gl_chop shipped;
        reference::Chop ref;
        shipped.init(44100);
        expectSameOutput(run, shipped, ref,
                         {drawSignal(rng, run.samples, periods), drawSignal(rng, run.samples, audio(1e30f))},
                         setControls, 1);
    }
    auto gate = [](gl_chop& s, reference::Chop& f, float trig) {
        s.trig = f.trig = trig;
        s.pw = f.pw = 0.3f;
        s.gap_amt = f.gap_amt = 0.8f;
    };
    expectSameOutputInLongBlocks<gl_chop>(
        44100, [] { return std::make_unique<reference::Chop>(); }, {periods, audio(1e30f)}, gate, 1);
}

TEST(Differential, Crush) {
    // Without a buffer any finite "trig" is determined; the quotient
    // held / step must keep an int32 truncation, so audio stays within
    // +-10^6 (steps are at least 0.001), and periods below 2^31.
    const Draw periods = [](Rng& rng) {
        const int kind = rng.between(0, 19);
        if (kind < 12) return float(rng.between(2, 64)) + rng.pick({0, 0.5f, 0.99f});
        if (kind < 14) return float(rng.uniform(-20, 2));
        if (kind < 19) return float(rng.uniform(2, 1e5));
        return rng.pick({1.9f, 2, 2.5f, 2147483520.0f, -k2To40});
    };
    const Draw steps = [](Rng& rng) {
        const int kind = rng.between(0, 19);
        if (kind < 12) return float(rng.uniform(0.001, 0.5));
        if (kind < 16) return float(rng.uniform(-0.01, 2));
        return rng.pick({0, 0.001f, 0.0009f, 0.1f, 1e-5f, -1, -k2To40, 1e6f});
    };
    const Draw loud = [](Rng& rng) {
        return rng.chance(0.9) ? float(rng.uniform(-1000, 1000)) : audio(1e6f)(rng);
    };
    auto setTrig = [](Rng& r, gl_crush& s, reference::Crush& f) {
        s.trig = f.trig = r.chance(0.8) ? r.pick({0, 1}) : float(r.uniform(-3, 3));
    };
    for (const RandomRun& run : kRuns) {
        Rng rng(run.seed);
        gl_crush shipped;
        reference::Crush ref;
        shipped.init(44100);
        expectSameOutput(run, shipped, ref,
                         {drawSignal(rng, run.samples, periods), drawSignal(rng, run.samples, steps),
                          drawSignal(rng, run.samples, loud)},
                         setTrig, 2);
    }
    expectSameOutputInLongBlocks<gl_crush>(
        44100, [] { return std::make_unique<reference::Crush>(); }, {periods, steps, loud}, setTrigs, 2);
}

}  // namespace

// Every plug-in with multichannel signals, as Pd 0.54 and later pass them
// (the stand-in host exports signal_setmultiout to this test program):
// channel k of an N-channel object is what a mono object fed channel k of
// each input gives, bit for bit, with the same messages at the same
// moments; an input with fewer channels is reused cyclically.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "float_bits.h"
#include "manifest.h"
#include "multichannel_api.h"
#include "pd_fixture.h"
#include "plugins.h"

namespace {

constexpr int kBlock = 64;

// Two samples alike in every bit.
bool same(t_sample a, t_sample b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What the tests feed each input of an effect: channel c of a length or
// period input a number of samples of its own, of a step input a step of
// its own, of an audio input noise of its own that changes every sample.
struct Feed {
    std::vector<std::string> kinds;  // per input, its manifest kind

    // Sample t of channel c of input i.
    float value(int i, int c, long t) const {
        const std::string& kind = kinds[size_t(i)];
        if (kind == "length") return 110.0f + 37.0f * float(c);
        if (kind == "step") return 0.01f * float(c + 1);
        uint32_t h = uint32_t(t) * 2654435761u + uint32_t(i) * 40503u + uint32_t(c) * 362437u;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        return float(int32_t(h) >> 8) * (1.0f / 8388608.0f);
    }
};

// An effect with what the tests need of it: its inputs' kinds, its
// controls and its working setting.
struct Effect {
    const zarn_effect* effect;
    Feed feed;
    std::string working;  // the control that puts it to work
    float workingValue;
    struct Control {
        std::string selector;
        float init, other;  // its initial value and one off it
    };
    std::vector<Control> controls;

    int inputs() const { return int(feed.kinds.size()); }
};

Effect describe(const zarn_effect& e) {
    const Manifest m = readManifest(e.manifest);
    Effect d{&e, {}, m.effectSelector, m.effectValue, {}};
    for (const ManifestInput& in : m.inputs) d.feed.kinds.push_back(in.kind);
    e.setup();
    t_zarn* x = createObject(e.className);
    for (int32_t i = 0; i < registryOf(x)->nelems; ++i) {
        const ControlElement& c = registryOf(x)->elems[i];
        const std::string path = c.path;
        const float other = c.min + 0.3f * (c.max - c.min);
        d.controls.push_back({path.substr(path.rfind('/') + 1), c.init,
                              other != c.init ? other : c.min + 0.7f * (c.max - c.min)});
    }
    destroyObject(x);
    takeLog();
    return d;
}

// A message sent before a block.
struct Message {
    int block;
    std::string selector;
    float value;
};

// Every control's and "active"'s changes: the effect put to work, its
// other controls moved, switched off and on with crossfades, put back.
std::vector<Message> partway(const Effect& e) {
    std::vector<Message> messages = {{1, e.working, e.workingValue}};
    for (const Effect::Control& c : e.controls)
        if (c.selector != e.working) messages.push_back({4, c.selector, c.other});
    messages.push_back({8, "active", 0});
    messages.push_back({22, "active", 1});
    for (const Effect::Control& c : e.controls)
        if (c.selector == e.working) messages.push_back({36, c.selector, c.init});
    messages.push_back({40, e.working, e.workingValue});
    return messages;
}
constexpr int kBlocks = 48;

void sendAll(const std::vector<t_zarn*>& objects, const std::string& selector, float value) {
    for (t_zarn* x : objects) send(x, selector.c_str(), {floatAtom(value)});
}

// An N-channel object beside N mono objects, each fed its channel of every
// input (input i's channel k mod its channel count).
class SideBySide {
public:
    SideBySide(const Effect& e, std::vector<int> inputChannels, int mainChannels = 1)
        : e_(e), inputChannels_(inputChannels) {
        channels_ = 1;
        for (int m : inputChannels) channels_ = std::max(channels_, m);
        // A rate argument: the crossfades last 10 blocks.
        e.effect->setup();
        takeLog();
        x_ = createObject(e.effect->className, {floatAtom(6400)});
        signals_.emplace_back(x_, kBlock, inputChannels, channels_, mainChannels);
        for (int k = 0; k < channels_; ++k) {
            mono_.push_back(createObject(e.effect->className, {floatAtom(6400)}));
            signals_.emplace_back(mono_.back(), kBlock, std::vector<int>(size_t(e.inputs()), 1), 1);
        }
    }
    ~SideBySide() {
        destroyObject(x_);
        for (t_zarn* m : mono_) destroyObject(m);
    }
    MultiSignals& signals() { return signals_[0]; }
    int channels() const { return channels_; }

    void connect() {
        signals_[0].connect(x_, 44100);
        EXPECT_EQ(host_output_channels(0), channels_);
        for (int k = 0; k < channels_; ++k) signals_[size_t(1 + k)].connect(mono_[size_t(k)], 44100, true);
        EXPECT_EQ(takeLog(), std::vector<std::string>{});
    }

    // Runs the blocks with the messages; every channel must match its mono
    // object in every sample.
    void run(const std::vector<Message>& messages) {
        std::vector<t_zarn*> all = mono_;
        all.push_back(x_);
        for (int b = 0; b < kBlocks; ++b) {
            SCOPED_TRACE("block " + std::to_string(b));
            for (const Message& m : messages)
                if (m.block == b) sendAll(all, m.selector, m.value);
            feed(b);
            host_tick();
            for (int k = 0; k < channels_; ++k) {
                const t_sample* got = signals_[0].output(0, k);
                const t_sample* want = signals_[size_t(1 + k)].output(0, 0);
                for (int t = 0; t < kBlock; ++t)
                    ASSERT_TRUE(same(got[t], want[t]))
                        << "channel " << k << " sample " << t << ": " << got[t] << ", mono " << want[t];
            }
        }
        EXPECT_EQ(takeLog(), std::vector<std::string>{});
    }

private:
    void feed(int block) {
        MultiSignals& s = signals_[0];
        for (int i = 0; i < e_.inputs(); ++i)
            for (int c = 0; c < inputChannels_[size_t(i)]; ++c)
                for (int t = 0; t < kBlock; ++t)
                    s.input(i, c)[t] = e_.feed.value(i, c, long(block) * kBlock + t);
        for (int k = 0; k < channels_; ++k)
            for (int i = 0; i < e_.inputs(); ++i)
                for (int t = 0; t < kBlock; ++t)
                    signals_[size_t(1 + k)].input(i, 0)[t] =
                        inputChannels_[size_t(i)] == 0
                            ? 0.0f
                            : e_.feed.value(i, k % inputChannels_[size_t(i)], long(block) * kBlock + t);
    }

    const Effect& e_;
    std::vector<int> inputChannels_;
    int channels_;
    t_zarn* x_;
    std::vector<t_zarn*> mono_;
    std::vector<MultiSignals> signals_;
};

// The channel counts of the inputs, left to right, in one case.
struct Layout {
    const char* name;
    std::vector<int> (*counts)(int inputs);
    int mainChannels = 1;
    int sharedInput = -1;  // the output in this input's memory; -1: its own
};

std::vector<int> withLast(int inputs, int others, int last) {
    std::vector<int> counts(size_t(inputs), others);
    counts.back() = last;
    return counts;
}

const Layout kLayouts[] = {
    {"every input 3 channels", [](int n) { return withLast(n, 3, 3); }},
    {"every input 1 channel", [](int n) { return withLast(n, 1, 1); }},
    {"parameters mono, audio 3 channels", [](int n) { return withLast(n, 1, 3); }},
    {"parameters 2 channels, audio 3", [](int n) { return withLast(n, 2, 3); }},
    {"parameters 3 channels, audio mono", [](int n) { return withLast(n, 3, 1); }},
    {"1, 2, 3, 1 ... channels, the last 4", [](int n) {
         std::vector<int> counts;
         for (int i = 0; i < n; ++i) counts.push_back(i + 1 < n ? i % 3 + 1 : 4);
         return counts;
     }},
    {"the main inlet's channels do not count", [](int n) { return withLast(n, 2, 2); }, 5},
    {"output in the memory of the last input", [](int n) { return withLast(n, 3, 3); }, 1, -2},
    {"output in the memory of the first input", [](int n) { return withLast(n, 3, 3); }, 1, 0},
    // Output channel 0 lies over the input channel that channel 2 reads.
    {"output in the memory of an input of fewer channels", [](int n) { return withLast(n, 3, 2); }, 1, -2},
    {"the first input of no channels, silence", [](int n) {
         std::vector<int> counts = withLast(n, 2, 2);
         counts.front() = 0;
         return counts;
     }},
};

TEST(Multichannel, EveryChannelIsAMonoObject) {
    for (const zarn_effect& plugin : kEffects) {
        SCOPED_TRACE(plugin.className);
        const Effect e = describe(plugin);
        for (const Layout& layout : kLayouts) {
            SCOPED_TRACE(layout.name);
            SideBySide rig(e, layout.counts(e.inputs()), layout.mainChannels);
            if (layout.sharedInput != -1) {
                const int input = layout.sharedInput >= 0 ? layout.sharedInput : e.inputs() - 1;
                rig.signals().shareOutputWithInput(0, input, rig.channels());
            }
            rig.connect();
            rig.run(partway(e));
        }
    }
}

TEST(Multichannel, TheClassTakesMultichannelSignals) {
    for (const zarn_effect& plugin : kEffects) {
        SCOPED_TRACE(plugin.className);
        plugin.setup();
        EXPECT_TRUE(host_class_flags(host_find_class(plugin.className)) & kMultichannelClass);
    }
    takeLog();
}

// A read or a bang answers once, whatever the channels; a write reaches
// every channel.
TEST(Multichannel, MessagesAnswerOnce) {
    const Effect e = describe(kEffects[0]);
    for (int channels : {1, 5}) {
        SCOPED_TRACE(channels);
        t_zarn* x = createObject(e.effect->className);
        MultiSignals s(x, kBlock, std::vector<int>(size_t(e.inputs()), channels), channels);
        s.connect(x, 44100);
        ASSERT_EQ(processorCount(x), channels);
        send(x, e.working.c_str(), {floatAtom(e.workingValue)});
        send(x, e.working.c_str());
        send(x, "active");
        send(x, "bang");
        const std::vector<std::string> log = takeLog();
        EXPECT_EQ(log.size(), 2 + e.controls.size()) << ::testing::PrintToString(log);
        for (int32_t i = 0; i < registryOf(x)->nelems; ++i) {
            const ControlElement& c = registryOf(x)->elems[i];
            for (int k = 1; k < channels; ++k) {
                const auto* base = reinterpret_cast<const char*>(processorOf(x, 0));
                const auto* other = reinterpret_cast<const char*>(processorOf(x, k));
                float value;
                std::memcpy(&value, other + (reinterpret_cast<const char*>(c.zone) - base), sizeof value);
                EXPECT_EQ(value, *c.zone) << c.path << " of channel " << k;
            }
        }
        destroyObject(x);
    }
}

// Each channel's pointer tables lie where pointers may: a CPU that cannot
// read across (32-bit ARM) would fault otherwise, and any other would read
// two lines. One set of scratch blocks, each starting on a cache line,
// serves every channel: each channel's output is written out of it before
// the next channel computes, so a 64-channel object keeps the cache
// footprint of one.
TEST(Multichannel, ChainBlocksLieAligned) {
    auto aligned = [](const void* p, size_t to) { return reinterpret_cast<uintptr_t>(p) % to == 0; };
    for (const zarn_effect& plugin : kEffects) {
        SCOPED_TRACE(plugin.className);
        plugin.setup();
        t_zarn* x = createObject(plugin.className);
        for (int channels : {1, 3}) {
            SCOPED_TRACE(channels);
            MultiSignals s(x, 64, std::vector<int>(size_t(inputCount(x)), channels), channels);
            s.connect(x, 44100);
            const zarn_channels& c = channelsOf(x);
            ASSERT_NE(c.first.scratch, nullptr);
            std::vector<std::pair<float**, float**>> tables = {{c.first.inputs, c.first.scratch}};
            for (int k = 1; k < channels; ++k) tables.push_back({c.later[k - 1].inputs, c.later[k - 1].scratch});
            for (const auto& [inputs, scratch] : tables) {
                EXPECT_TRUE(aligned(inputs, alignof(float*)));
                EXPECT_TRUE(aligned(scratch, alignof(float*)));
                for (int j = 0; j < outputCount(x); ++j) {
                    EXPECT_TRUE(aligned(scratch[j], 64));
                    EXPECT_EQ(scratch[j], c.first.scratch[j]);
                }
            }
        }
        destroyObject(x);
        takeLog();
    }
}

// On a bus that ends at the object, Pd gives the output the bus's own
// memory. Each channel then overwrites only what it has read itself, and
// copying the inputs first would only cost time (with 32-bit samples, where
// nothing is narrowed). An input of fewer channels in the output's memory
// is read by more than one channel and must be copied; so must a signal of
// no channels, read as silence.
TEST(Multichannel, CopiesOnlyTheInputsAnOutputCouldOverwrite) {
    if (sizeof(t_sample) != sizeof(float)) GTEST_SKIP() << "with 64-bit samples every input is narrowed";
    struct Case {
        const char* name;
        int last;    // channels of the last input, whose memory the output takes
        int first;   // channels of every other input
        int staged;  // inputs copied
    };
    const Case cases[] = {
        {"every input on the bus", 3, 3, 0},
        {"parameters mono", 3, 1, 0},
        {"the output over an input of fewer channels", 2, 3, 1},
        {"an input of no channels", 3, 0, -1},  // -1: every input but the last
    };
    for (const zarn_effect& plugin : kEffects) {
        SCOPED_TRACE(plugin.className);
        plugin.setup();
        t_zarn* x = createObject(plugin.className);
        const int others = inputCount(x) - 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (others == 0 && c.last < c.first) continue;  // a lone input sets the channels itself
            std::vector<int> counts(size_t(inputCount(x)), c.first);
            counts.back() = c.last;
            MultiSignals s(x, 64, counts, 3);
            s.shareOutputWithInput(0, inputCount(x) - 1, 3);
            s.connect(x, 44100);
            ASSERT_NE(channelsOf(x).first.scratch, nullptr);
            EXPECT_EQ(channelsOf(x).stagedInputs, c.staged >= 0 ? c.staged : others);
        }
        destroyObject(x);
        takeLog();
    }
}

// Channel counts 1, 8, 3, 64 in four chain builds. The channels that
// remain keep their processors and go on as before; a new channel starts
// fresh at the object's rate with the controls as they are: each channel
// is a mono object that exists while the channel does, and is made anew
// with the current controls when the channel is.
TEST(Multichannel, RebuildsKeepTheChannelsThatRemain) {
    const int counts[] = {1, 8, 3, 64};
    const int kStageBlocks = 6;
    for (const zarn_effect& plugin : kEffects) {
        SCOPED_TRACE(plugin.className);
        const Effect e = describe(plugin);
        t_zarn* x = createObject(plugin.className);  // initialised at the host's rate
        std::vector<t_zarn*> mono(64, nullptr);
        std::map<std::string, float> controls;  // as set so far
        auto set = [&](const std::string& selector, float value) {
            controls[selector] = value;
            send(x, selector.c_str(), {floatAtom(value)});
            for (t_zarn* m : mono)
                if (m) send(m, selector.c_str(), {floatAtom(value)});
        };
        const Effect::Control* other = nullptr;
        for (const Effect::Control& c : e.controls)
            if (c.selector != e.working) other = &c;
        long time = 0;
        for (size_t stage = 0; stage < 4; ++stage) {
            const int channels = counts[stage];
            SCOPED_TRACE(std::to_string(channels) + " channels");
            std::vector<int> inputChannels(size_t(e.inputs()), 1);
            inputChannels.back() = channels;
            std::vector<MultiSignals> signals;
            signals.emplace_back(x, kBlock, inputChannels, channels);
            signals[0].connect(x, 44100);
            for (int k = 0; k < 64; ++k) {
                if (k >= channels && mono[size_t(k)]) {
                    destroyObject(mono[size_t(k)]);
                    mono[size_t(k)] = nullptr;
                } else if (k < channels && !mono[size_t(k)]) {
                    mono[size_t(k)] = createObject(plugin.className);
                    for (const auto& [selector, value] : controls)
                        send(mono[size_t(k)], selector.c_str(), {floatAtom(value)});
                }
            }
            for (int k = 0; k < channels; ++k) {
                signals.emplace_back(mono[size_t(k)], kBlock, std::vector<int>(size_t(e.inputs()), 1), 1);
                signals.back().connect(mono[size_t(k)], 44100, true);
            }
            EXPECT_EQ(processorCount(x), channels);
            EXPECT_EQ(takeLog(), std::vector<std::string>{});
            for (int b = 0; b < kStageBlocks; ++b, time += kBlock) {
                if (b == 1 && stage == 0) set(e.working, e.workingValue);
                if (b == 2 && other) set(other->selector, stage % 2 ? other->init : other->other);
                for (int i = 0; i < e.inputs(); ++i)
                    for (int t = 0; t < kBlock; ++t) {
                        const int m = inputChannels[size_t(i)];
                        for (int c = 0; c < m; ++c) signals[0].input(i, c)[t] = e.feed.value(i, c, time + t);
                        for (int k = 0; k < channels; ++k)
                            signals[size_t(1 + k)].input(i, 0)[t] = e.feed.value(i, k % m, time + t);
                    }
                host_tick();
                for (int k = 0; k < channels; ++k)
                    for (int t = 0; t < kBlock; ++t)
                        ASSERT_TRUE(same(signals[0].output(0, k)[t], signals[size_t(1 + k)].output(0, 0)[t]))
                            << "block " << b << " channel " << k << " sample " << t;
            }
        }
        destroyObject(x);
        for (t_zarn* m : mono)
            if (m) destroyObject(m);
        EXPECT_EQ(takeLog(), std::vector<std::string>{});
    }
}

}  // namespace

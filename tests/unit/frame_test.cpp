// The Pd object: creation, the signal routine with its crossfade, control
// messages and clean-up, driven through the stand-in host.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "alloc_fault.h"
#include "bypass.h"
#include "float_bits.h"
#include "gl_repeat.h"
#include "pd_fixture.h"
#include "entry.h"
#include "plugins.h"


// Test processors whose output is known: sample i of every block is i + 1.
namespace {
template <int Inputs>
class counting : public dsp {
public:
    int getNumInputs() override { return Inputs; }
    int getNumOutputs() override { return 1; }
    void buildUserInterface(UI* ui) override {
        ui->openVerticalBox("a");
        ui->addVerticalSlider("gain", &gainA, 0.5f, 0, 1, 0.01f);
        ui->closeBox();
        ui->openVerticalBox("b");
        ui->addHorizontalSlider("gain", &gainB, 0.25f, 0, 1, 0.01f);
        ui->closeBox();
    }
    void init(int sampleRate) override { samplingRate = sampleRate, gainA = 0.5f, gainB = 0.25f; }
    void compute(int count, float**, float** outputs) override {
        for (int i = 0; i < count; ++i) outputs[0][i] = float(i + 1);
    }
    float gainA = 0, gainB = 0;
};
using one_in = counting<1>;
using two_in = counting<2>;

// A test processor that passes its input on unchanged.
class copying : public dsp {
public:
    int getNumInputs() override { return 1; }
    int getNumOutputs() override { return 1; }
    void buildUserInterface(UI*) override {}
    void init(int sampleRate) override { samplingRate = sampleRate; }
    void compute(int count, float** inputs, float** outputs) override {
        for (int i = 0; i < count; ++i) outputs[0][i] = inputs[0][i];
    }
};
}  // namespace

ZARN_PLUGIN(one_in, 1, 1)
ZARN_PLUGIN(two_in, 2, 1)
ZARN_PLUGIN(copying, 1, 1)
ZARN_PD_ENTRY(one_in)
ZARN_PD_ENTRY(two_in)
ZARN_PD_ENTRY(copying)

namespace {

class Frame : public ::testing::Test {
protected:
    void SetUp() override { host_log_clear(); }
    void TearDown() override {
        for (t_zarn* x : objects) destroyObject(x);
    }
    t_zarn* make(void (*setup)(), const char* className, std::vector<t_atom> args = {}) {
        setup();
        takeLog();
        t_zarn* x = createObject(className, args);
        objects.push_back(x);
        return x;
    }
    t_zarn* repeat(std::vector<t_atom> args = {}) {
        return make(gl_repeat_tilde_setup, "gl_repeat~", args);
    }
    std::vector<t_zarn*> objects;
};

TEST_F(Frame, LoadLogsOneLineWithTheCounts) {
    gl_repeat_tilde_setup();
    EXPECT_EQ(takeLog(), std::vector<std::string>{"post: [zarn] gl_repeat~: 2 inputs, 1 outputs"});
}

TEST_F(Frame, CreationArguments) {
    struct Case {
        const char* name;
        std::vector<t_atom> args;
        int32_t initRate, processorRate, fadeBlocks;
        const char* displayName;
        const char* path;
    };
    const Case cases[] = {
        {"none", {}, -1, 44100, 68, "gl_repeat~", "/gl-repeat/trig"},
        {"48000", {floatAtom(48000)}, 48000, 48000, 75, "gl_repeat~", "/gl-repeat/trig"},
        {"44100: 68.9 blocks, truncated", {floatAtom(44100)}, 44100, 44100, 68, "gl_repeat~", "/gl-repeat/trig"},
        {"0", {floatAtom(0)}, 0, 44100, 68, "gl_repeat~", "/gl-repeat/trig"},
        {"-5", {floatAtom(-5)}, -5, 44100, 68, "gl_repeat~", "/gl-repeat/trig"},
        {"left 22050.9 right",
         {symbolAtom("left"), floatAtom(22050.9f), symbolAtom("right")},
         22050, 22050, 34, "gl_repeat~ right", "/right/gl-repeat/trig"},
        {"my fx", {symbolAtom("my fx")}, -1, 44100, 68, "gl_repeat~ my fx", "/my fx/gl-repeat/trig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_zarn* x = repeat(c.args);
        ASSERT_NE(processorOf(x), nullptr);
        EXPECT_EQ(initRate(x), c.initRate);
        EXPECT_EQ(processorOf(x)->samplingRate, c.processorRate);
        EXPECT_EQ(fadeBlocks(x), c.fadeBlocks);
        EXPECT_EQ(displayName(x), c.displayName);
        ASSERT_EQ(registryOf(x)->nelems, 1);
        EXPECT_STREQ(registryOf(x)->elems[0].path, c.path);
        EXPECT_EQ(activeSetting(x), 1);
        EXPECT_EQ(fadeBlocksLeft(x), 0);
    }
}

TEST_F(Frame, InletsAndOutletsFollowTheProcessor) {
    t_zarn* x = repeat();
    EXPECT_EQ(host_inlet_count(&x->header), 2);  // besides the main inlet
    ASSERT_EQ(host_outlet_count(&x->header), 2);
    EXPECT_FALSE(host_outlet_is_signal(&x->header, 0));  // the control outlet comes first
    EXPECT_TRUE(host_outlet_is_signal(&x->header, 1));
    EXPECT_EQ(inputCount(x), 2);
    EXPECT_EQ(outputCount(x), 1);
}

// One crossfade block of four samples, `left` of four blocks to go; the
// test processor's wet samples are 1, 2, 3, 4 and the dry ones 10 .. 40.
// At 160 Hz a crossfade lasts a tenth of a second: four such blocks.
std::vector<float> crossfadeBlock(t_zarn* x, int32_t active, int32_t left) {
    SignalBlock block(x, 4);
    block.input(0) = {10, 20, 30, 40};
    block.connect(x, 160);
    send(x, "active", {floatAtom(float(active))});
    for (int32_t b = left; b < 4; ++b) host_tick();
    host_tick();
    EXPECT_EQ(fadeBlocksLeft(x), left - 1);
    const std::vector<t_sample>& out = block.output(x, 0);
    return {out.begin(), out.end()};
}

TEST_F(Frame, CrossfadeBlocks) {
    struct Case {
        const char* name;
        void (*setup)();
        const char* className;
        int32_t active, left;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"dry, fading in", one_in_tilde_setup, "one_in~", 1, 3, {7.75f, 14.375f, 19.875f, 24.25f}},
        {"dry, fading out", one_in_tilde_setup, "one_in~", 0, 3, {3.25f, 7.625f, 13.125f, 19.75f}},
        {"no dry, fading in", two_in_tilde_setup, "two_in~", 1, 4, {0, 0.125f, 0.375f, 0.75f}},
        {"no dry, fading out", two_in_tilde_setup, "two_in~", 0, 4, {1, 1.875f, 2.625f, 3.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(crossfadeBlock(make(c.setup, c.className), c.active, c.left), c.expected);
    }
}

// The sample-counted bypass of the LV2 and web bindings, step by step, at
// 100 Hz: a crossfade of 10 samples.
TEST_F(Frame, SampleBypassFollowsTheSetting) {
    SampleBypass b;
    b.fade.length = fadeUnitsFor(100, 1);
    ASSERT_EQ(b.fade.length, 10);
    struct Step {
        const char* name;
        bool setting;
        int samples;             // asked for after following the setting
        int stretch;             // how many of them are all crossfade or all steady
        int left;                // crossfade samples left after the stretch
        bool enabled, wet;       // after the stretch
    };
    const Step steps[] = {
        {"the first setting at once", false, 128, 128, 0, false, false},
        {"on: a crossfade starts", true, 4, 4, 6, true, false},
        {"off after 4: turned round", false, 128, 4, 0, false, false},
        {"on again", true, 128, 10, 0, true, true},
        {"steady on", true, 37, 37, 0, true, true},
        {"off", false, 3, 3, 7, false, false},
        {"the rest of it, cut at its end", false, 128, 7, 0, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        b.follow(s.setting);
        const int n = b.stretch(s.samples);
        EXPECT_EQ(n, s.stretch);
        b.advance(n);
        EXPECT_EQ(b.fade.left, s.left);
        EXPECT_EQ(b.enabled, s.enabled);
        EXPECT_EQ(b.wet(), s.wet);
    }
    // Restarted during a crossfade: the next setting is taken at once.
    b.follow(true);
    b.advance(b.stretch(2));
    b.restart();
    b.follow(false);
    EXPECT_FALSE(b.fade.running());
    EXPECT_FALSE(b.enabled);
}

TEST_F(Frame, FadeLengthFollowsRateAndBlock) {
    struct Case {
        const char* name;
        std::vector<t_atom> args;
        int n;
        t_float hostRate;
        int32_t fadeBlocks, initRate;
    };
    const Case cases[] = {
        {"44100 Hz, 64", {}, 64, 44100, 68, 44100},
        {"created at 48000, host 44100", {floatAtom(48000)}, 64, 44100, 75, 48000},
        {"created with 0, host 48000", {floatAtom(0)}, 64, 48000, 75, 48000},
        {"created with -5, host 48000", {floatAtom(-5)}, 64, 48000, 75, 48000},
        {"44100 Hz, 128", {}, 128, 44100, 34, 44100},
        {"blocks over a tenth of the rate", {}, 8192, 44100, 0, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_zarn* x = repeat(c.args);
        SignalBlock block(x, c.n);
        block.connect(x, c.hostRate);
        EXPECT_EQ(fadeBlocks(x), c.fadeBlocks);
        EXPECT_EQ(initRate(x), c.initRate);
        EXPECT_EQ(processorOf(x)->samplingRate, c.initRate);
        EXPECT_EQ(host_chain_size(), 1);
    }
}

TEST_F(Frame, ActiveZeroFadesTheRepeatToSilence) {
    t_zarn* x = repeat();
    SignalBlock block(x, 64);
    block.input(0).assign(64, 12);
    block.input(1).assign(64, 1.0f);  // "trig" 0: the processed signal is the input
    block.connect(x, 44100);
    host_tick();
    send(x, "active", {floatAtom(0)});
    std::vector<float> heard;
    for (int b = 0; b < 70; ++b) {
        host_tick();
        heard.insert(heard.end(), block.output(x, 0).begin(), block.output(x, 0).end());
    }
    EXPECT_EQ(heard[0], 1.0f);  // the first sample is the full processed one
    for (size_t i = 1; i < 68 * 64; ++i) ASSERT_LT(heard[i], heard[i - 1]) << i;
    EXPECT_LT(heard[68 * 64 - 1], 1.0f / 4352 * 2);
    for (size_t i = 68 * 64; i < heard.size(); ++i) ASSERT_EQ(heard[i], 0.0f) << i;
}

TEST_F(Frame, InactiveStates) {
    // Equal counts pass the input through; otherwise silence.
    struct Case { const char* name; void (*setup)(); const char* className; bool dry; };
    const Case cases[] = {
        {"one input", one_in_tilde_setup, "one_in~", true},
        {"two inputs", two_in_tilde_setup, "two_in~", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At a rate of 100, blocks of 64 leave no room for a crossfade.
        t_zarn* x = make(c.setup, c.className, {floatAtom(100)});
        SignalBlock block(x, 64);
        for (int j = 0; j < inputCount(x); ++j)
            for (int i = 0; i < 64; ++i) block.input(j)[size_t(i)] = float(100 * (j + 1) + i);
        block.connect(x, 44100);
        send(x, "active", {floatAtom(0)});
        host_tick();
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(block.output(x, 0)[size_t(i)], c.dry ? float(100 + i) : 0.0f);
    }
}

TEST_F(Frame, InactiveOutputSharingTheInputKeepsIt) {
    // Pd may hand the output the input's memory. No crossfade at a rate of 100.
    t_zarn* x = make(one_in_tilde_setup, "one_in~", {floatAtom(100)});
    std::vector<t_sample> mainIn(64, 0), shared(64);
    for (int i = 0; i < 64; ++i) shared[size_t(i)] = float(i);
    t_sample* vecs[] = {mainIn.data(), shared.data(), shared.data()};
    host_dsp(&x->header, 64, 44100, 3, vecs);
    send(x, "active", {floatAtom(0)});
    host_tick();
    for (int i = 0; i < 64; ++i) EXPECT_EQ(shared[size_t(i)], float(i));
}

TEST_F(Frame, CrossfadeEndsAtOnceWhenBlocksOutgrowIt) {
    // "active" before the first chain build leaves 68 blocks to go; a chain
    // of 8192-sample blocks has no room for a crossfade at all.
    t_zarn* x = make(one_in_tilde_setup, "one_in~");
    send(x, "active", {floatAtom(0)});
    EXPECT_EQ(fadeBlocksLeft(x), 68);
    SignalBlock block(x, 8192);
    block.input(0).assign(8192, 0.5f);
    block.connect(x, 44100);
    host_tick();
    EXPECT_EQ(fadeBlocksLeft(x), 0);
    EXPECT_EQ(block.output(x, 0), std::vector<t_sample>(8192, 0.5f));  // inactive: dry
    send(x, "active", {floatAtom(1)});
    host_tick();
    EXPECT_EQ(block.output(x, 0)[8191], 8192.0f);  // active at once: wet
}

TEST_F(Frame, RebuildShortensARunningCrossfade) {
    t_zarn* x = make(one_in_tilde_setup, "one_in~");
    send(x, "active", {floatAtom(0)});
    SignalBlock block(x, 128);
    block.connect(x, 44100);
    EXPECT_EQ(fadeBlocksLeft(x), 34);  // never more left than the fade is long
    host_tick();
    EXPECT_LE(block.output(x, 0)[0], 1.0f);  // the gain never exceeds 1
}

TEST_F(Frame, ControlsSetBeforeAudioSurviveTheHostRateInit) {
    t_zarn* x = repeat();
    send(x, "trig", {floatAtom(1)});
    SignalBlock block(x, 64);
    block.connect(x, 48000);
    EXPECT_EQ(processorOf(x)->samplingRate, 48000);
    EXPECT_EQ(static_cast<gl_repeat*>(processorOf(x))->trig, 1.0f);
    // A second build does not initialise again.
    send(x, "trig", {floatAtom(0)});
    block.connect(x, 96000);
    EXPECT_EQ(initRate(x), 48000);
    EXPECT_EQ(static_cast<gl_repeat*>(processorOf(x))->trig, 0.0f);
}

TEST_F(Frame, RebuildReplacesTheScratchBuffers) {
    // The sanitizer build catches a buffer that kept its old, shorter size.
    t_zarn* x = repeat();
    SignalBlock small(x, 16);
    small.connect(x, 44100);
    host_tick();
    SignalBlock large(x, 1024);
    large.input(1).assign(1024, 0.25f);
    large.connect(x, 44100);
    EXPECT_EQ(host_chain_size(), 1);
    host_tick();
    EXPECT_EQ(large.output(x, 0), std::vector<t_sample>(1024, 0.25f));
}

TEST_F(Frame, Messages) {
    struct Case {
        const char* name;
        const char* selector;
        std::vector<t_atom> args;
        float trigAfter;
        std::vector<std::string> log;
    };
    const std::string bad = "error: [zarn] gl_repeat~: bad control argument: ";
    const Case cases[] = {
        {"read by name", "trig", {}, 0, {"outlet 0: /gl-repeat/trig 0"}},
        {"set by name", "trig", {floatAtom(1)}, 1, {}},
        {"set by box and name", "gl-repeat/trig", {floatAtom(1)}, 1, {}},
        {"set by full path", "/gl-repeat/trig", {floatAtom(1)}, 1, {}},
        {"a full path must be whole", "/trig", {floatAtom(1)}, 0, {}},
        {"a full path is no prefix", "/gl-repeat", {floatAtom(1)}, 0, {}},
        {"a full path matches to its end", "/gl-repeat/tri", {floatAtom(1)}, 0, {}},
        {"no partial words", "rig", {floatAtom(1)}, 0, {}},
        {"case matters", "Trig", {floatAtom(1)}, 0, {}},
        {"two arguments", "trig", {floatAtom(1), floatAtom(2)}, 0, {bad + "trig"}},
        {"a symbol argument", "trig", {symbolAtom("foo")}, 0, {bad + "trig"}},
        {"no such control", "speed", {floatAtom(3)}, 0, {}},
        {"empty selector sets all", "", {floatAtom(1)}, 1, {}},
        {"values are not clamped", "trig", {floatAtom(7.5f)}, 7.5f, {}},
        {"bang dumps", "bang", {}, 0, {"outlet 0: checkbox /gl-repeat/trig 0 0 0 1 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_zarn* x = repeat();
        send(x, c.selector, c.args);
        EXPECT_EQ(static_cast<gl_repeat*>(processorOf(x))->trig, c.trigAfter);
        EXPECT_EQ(takeLog(), c.log);
    }
}

TEST_F(Frame, ActiveMessages) {
    struct Case {
        const char* name;
        std::vector<t_atom> args;
        int32_t setting, fadeLeft;
    };
    const Case cases[] = {
        {"0.9 truncates to 0", {floatAtom(0.9f)}, 0, 68},
        {"-1 counts as active", {floatAtom(-1)}, -1, 68},
        {"1 while active restarts the fade", {floatAtom(1)}, 1, 68},
        {"NaN switches off", {floatAtom(kNaN)}, INT32_MIN, 68},
        {"a symbol is ignored", {symbolAtom("foo")}, 1, 0},
        {"two floats are ignored", {floatAtom(1), floatAtom(2)}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_zarn* x = repeat();
        send(x, "active", c.args);
        EXPECT_EQ(activeSetting(x), c.setting);
        EXPECT_EQ(fadeBlocksLeft(x), c.fadeLeft);
        EXPECT_EQ(takeLog(), std::vector<std::string>{});
    }
    t_zarn* x = repeat();
    send(x, "active", {floatAtom(-1)});
    send(x, "active");
    EXPECT_EQ(takeLog(), std::vector<std::string>{"outlet 0: active -1"});
}

TEST_F(Frame, OneMessageReachesEveryMatchingControl) {
    t_zarn* x = make(one_in_tilde_setup, "one_in~");
    auto* p = static_cast<one_in*>(processorOf(x));
    send(x, "gain", {floatAtom(0.75f)});
    EXPECT_EQ(p->gainA, 0.75f);
    EXPECT_EQ(p->gainB, 0.75f);
    send(x, "gain");
    send(x, "gain", {symbolAtom("x")});
    send(x, "b/gain", {floatAtom(0.125f)});
    send(x, "bang");
    EXPECT_EQ(takeLog(), (std::vector<std::string>{
        "outlet 0: /a/gain 0.75", "outlet 0: /b/gain 0.75",
        "error: [zarn] one_in~: bad control argument: gain",
        "error: [zarn] one_in~: bad control argument: gain",
        "outlet 0: vslider /a/gain 0.75 0.5 0 1 0.00999999978",
        "outlet 0: hslider /b/gain 0.125 0.25 0 1 0.00999999978"}));
}

TEST_F(Frame, DspSentAsAMessageIsRefused) {
    t_zarn* x = repeat();
    // A patch's "dsp 1" carries no signal array: it must never reach the method.
    send(x, "dsp", {floatAtom(1)});
    EXPECT_EQ(initRate(x), -1);
    EXPECT_EQ(takeLog().size(), 1u);  // the host's own complaint, nothing of ours
}

// Creation with the k-th allocation failing, for every k: a failure while
// creating the parts leaves an inert object, one while registering a
// control leaves a complete object without that control or its path.
TEST_F(Frame, FailedCreationGivesAnInertObjectOrAMissingControl) {
    gl_repeat_tilde_setup();
    takeLog();
    int inert = 0, missingControl = 0;
    for (long k = 1;; ++k) {
        SCOPED_TRACE(k);
        alloc_fault::failAt(k);
        t_zarn* x = createObject("gl_repeat~");
        const long counted = alloc_fault::disarm();
        if (counted < k) {  // nothing failed: every allocation was covered
            destroyObject(x);
            break;
        }
        send(x, "bang");
        send(x, "trig", {floatAtom(1)});
        send(x, "active", {floatAtom(0)});
        if (isInert(x)) {
            ++inert;
            EXPECT_EQ(processorOf(x), nullptr);
            EXPECT_EQ(host_inlet_count(&x->header), 0);
            EXPECT_EQ(host_outlet_count(&x->header), 0);
            t_sample* vecs[1] = {nullptr};
            host_dsp(&x->header, 64, 44100, 1, vecs);
            EXPECT_EQ(host_chain_size(), 0);
        } else {
            ++missingControl;
            const bool hasPath = registryOf(x)->nelems == 1 && registryOf(x)->elems[0].path;
            EXPECT_FALSE(hasPath);
            EXPECT_EQ(activeSetting(x), 0);
        }
        EXPECT_EQ(takeLog(), std::vector<std::string>{});
        destroyObject(x);
    }
    EXPECT_GT(inert, 0);
    EXPECT_GT(missingControl, 0);
}

TEST_F(Frame, FailedChainAllocationIsSilentUntilARebuild) {
    t_zarn* x = repeat({floatAtom(44100), symbolAtom("left")});  // no initialisation at the host's rate
    SignalBlock block(x, 64);
    block.input(1).assign(64, 0.5f);
    {
        alloc_fault::Scope failFirst(1);  // the chain's buffers
        block.connect(x, 44100);
    }
    // A mono object says so in one line, as a multichannel one does.
    EXPECT_EQ(takeLog(), std::vector<std::string>{"error: [zarn] gl_repeat~ left: no memory for 1 channel"});
    host_tick();
    EXPECT_EQ(block.output(x, 0), std::vector<t_sample>(64, 0));
    block.connect(x, 44100);  // the next build has the memory
    EXPECT_EQ(takeLog(), std::vector<std::string>{});
    host_tick();
    EXPECT_EQ(block.output(x, 0), std::vector<t_sample>(64, 0.5f));
}

// In Pd with 64-bit floats, every number and sample counts as the float
// that Pd with 32-bit floats would carry, so that both give the same
// results; with 32-bit floats these cases hold as they stand.
TEST_F(Frame, NumbersFromPdCountAsFloats) {
    const double belowOne = 1.0 - std::ldexp(1.0, -30);  // 1.0 as a float
    const double belowRate = 44100.0 - std::ldexp(1.0, -20);  // 44100.0 as a float
    t_zarn* x = repeat({numberAtom(belowRate)});
    EXPECT_EQ(initRate(x), 44100);
    t_zarn* y = repeat();
    SignalBlock block(y, 64);
    block.connect(y, t_float(belowRate));
    EXPECT_EQ(initRate(y), 44100);
    send(y, "trig", {numberAtom(0.1)});
    EXPECT_EQ(static_cast<gl_repeat*>(processorOf(y))->trig, 0.1f);
    send(y, "active", {numberAtom(belowOne)});
    EXPECT_EQ(activeSetting(y), 1);
}

TEST_F(Frame, SamplesPassAsFloatsWetAndDry) {
    const double inputs[] = {0.1, 1.0 + std::ldexp(1.0, -30), std::ldexp(1.0, -140),
                             -std::ldexp(1.0, 130), -0.0, std::nan("")};
    for (int32_t active : {1, 0}) {
        SCOPED_TRACE(active ? "wet" : "dry");
        // At a rate of 10, blocks of 6 leave no room for a crossfade.
        t_zarn* x = make(copying_tilde_setup, "copying~", {floatAtom(10)});
        SignalBlock block(x, 6);
        for (size_t i = 0; i < 6; ++i) block.input(0)[i] = t_sample(inputs[i]);
        block.connect(x, 44100);
        send(x, "active", {floatAtom(float(active))});
        host_tick();
        for (size_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(inputs[i]);
            const t_sample expected = float(inputs[i]);
            const t_sample out = block.output(x, 0)[i];
            EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0) << out << " for " << expected;
        }
    }
}

TEST_F(Frame, FailedSaveOfControlsFallsBackToInitialValues) {
    t_zarn* x = repeat();
    send(x, "trig", {floatAtom(1)});
    SignalBlock block(x, 64);
    {
        alloc_fault::Scope failFirst(1);  // the temporary copy of the controls
        block.connect(x, 44100);
    }
    EXPECT_EQ(static_cast<gl_repeat*>(processorOf(x))->trig, 0.0f);
    EXPECT_EQ(takeLog(), std::vector<std::string>{});  // the chain had its memory
}

}  // namespace

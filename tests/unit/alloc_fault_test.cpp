// Every plug-in with its k-th allocation failing, for every k, through
// creation, registration and two builds of the signal chain; then with
// every allocation from the k-th on failing. Whatever fails, the object is
// complete, inert, short of a control, or silent with one error line, as
// designed; it never crashes, and the sanitizer build (with leak detection) proves that
// deleting it frees everything exactly once. Once set up, an object's
// messages and signal routine allocate nothing at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "pd_fixture.h"
#include "plugins.h"

namespace {

struct Control {
    std::string selector;  // the last part of its path
    int32_t kind;          // a ControlKind
    float init;
    float set;             // a value other than init, sent before the chain is built
};

struct Plugin {
    const zarn_effect* effect;
    int inputs, outputs;
    std::vector<Control> controls;  // in registration order
};

// An effect as its code declares it, read from one object created with
// nothing failing: what every object with a failure is held to. The
// effect stays set up: the class most recently set up is the one
// host_create builds.
Plugin declared(const zarn_effect& effect) {
    effect.setup();
    t_zarn* x = createObject(effect.className);
    Plugin p{&effect, inputCount(x), outputCount(x), {}};
    for (int32_t i = 0; i < registryOf(x)->nelems; ++i) {
        const ControlElement& c = registryOf(x)->elems[i];
        const std::string path = c.path;
        const float other = c.init < c.max ? c.max : c.min;
        p.controls.push_back({path.substr(path.rfind('/') + 1), c.kind, c.init, other});
    }
    destroyObject(x);
    takeLog();
    return p;
}

const t_sample kMarker = -999;

// The signal vectors of two chains, 64 and then 128 samples long, made
// before any allocation is set to fail.
struct Chains {
    std::vector<std::vector<t_sample>> vectors[2];
    std::vector<t_sample*> pointers[2];
    static constexpr int kLength[2] = {64, 128};

    explicit Chains(const Plugin& p) {
        const int count = 1 + p.inputs + p.outputs;
        for (int c = 0; c < 2; ++c) {
            vectors[c].assign(size_t(count), std::vector<t_sample>(size_t(kLength[c]), 0.25f));
            for (auto& v : vectors[c]) pointers[c].push_back(v.data());
        }
    }
    void markOutputs(const Plugin& p) {
        for (int j = 0; j < p.outputs; ++j)
            for (t_sample& s : vectors[1][size_t(1 + p.inputs + j)]) s = kMarker;
    }
    // Every output sample of the last chain is +0 (`silent`), or finite
    // and not the marker.
    bool outputsAre(const Plugin& p, bool silent) const {
        for (int j = 0; j < p.outputs; ++j)
            for (t_sample s : vectors[1][size_t(1 + p.inputs + j)])
                if (silent ? !(s == 0 && !std::signbit(s)) : (s == kMarker || !std::isfinite(s))) return false;
        return true;
    }
};

void sendFloat(t_zarn* x, const std::string& selector, float value) {
    t_atom a;
    SETFLOAT(&a, value);
    host_send(&x->header, gensym(selector.c_str()), 1, &a);
}

// What the creation arguments of a variant lead to.
struct Variant {
    const char* name;
    bool withRate;      // a rate argument: no re-initialisation at the host's rate
    bool failOnwards;   // every allocation from the k-th on fails, not only the k-th
};

const Variant kVariants[] = {
    {"named, k-th fails", false, false},
    {"named, k-th onwards fail", false, true},
    {"with rate, k-th fails", true, false},
    {"with rate, k-th onwards fail", true, true},
};

void expectInert(t_zarn* x) {
    EXPECT_EQ(processorCount(x), 0);
    EXPECT_EQ(host_inlet_count(&x->header), 0);
    EXPECT_EQ(host_outlet_count(&x->header), 0);
    EXPECT_EQ(host_chain_size(), 0);
    send(x, "bang");
    send(x, "trig");
    send(x, "active");
    EXPECT_EQ(takeLog(), std::vector<std::string>{});
}

// The controls that made it into the registry appear in registration
// order, each either with its path or without; a set value either
// survived the re-initialisation in every control or in none.
void expectControls(const Plugin& p, t_zarn* x, bool reinitialised) {
    const PdUI* ui = registryOf(x);
    ASSERT_LE(size_t(ui->nelems), p.controls.size());
    size_t next = 0;
    int kept = 0, reset = 0, withPath = 0;
    for (int32_t i = 0; i < ui->nelems; ++i) {
        const ControlElement& e = ui->elems[i];
        ASSERT_NE(e.zone, nullptr);
        // Find which declared control this is: the registry may lack some.
        while (next < p.controls.size() && e.kind != p.controls[next].kind) ++next;
        ASSERT_LT(next, p.controls.size()) << "element " << i << " out of order";
        const Control& c = p.controls[next++];
        if (!e.path) {
            EXPECT_EQ(*e.zone, c.init);  // no message can reach it
            continue;
        }
        ++withPath;
        if (*e.zone == c.set) ++kept;
        else if (*e.zone == c.init && reinitialised) ++reset;
        else ADD_FAILURE() << e.path << " holds " << *e.zone;
    }
    EXPECT_TRUE(kept == 0 || reset == 0) << kept << " kept, " << reset << " reset";
    // The dump lists exactly the controls that have a path.
    send(x, "bang");
    EXPECT_EQ(int(takeLog().size()), withPath);
}

// Messages and audio blocks, in every state of the object, must not
// allocate: counted with every allocation set to fail.
void expectNoAllocationWhileRunning(t_zarn* x, const Plugin& p) {
    alloc_fault::failAt(1, true);
    host_tick();
    host_send(&x->header, gensym("bang"), 0, nullptr);
    for (const Control& c : p.controls) {
        sendFloat(x, c.selector, c.init);
        host_send(&x->header, gensym(c.selector.c_str()), 0, nullptr);
    }
    // Through both crossfades into both steady states.
    for (float active : {0.0f, 1.0f}) {
        sendFloat(x, "active", active);
        for (int b = 0; b <= fadeBlocks(x); ++b) host_tick();
    }
    EXPECT_EQ(alloc_fault::disarm(), 0);
    takeLog();
}

// Builds one object with the k-th allocation failing; returns false once
// k is past the last allocation, when nothing failed.
bool exerciseFailure(const Plugin& p, const Variant& v, long k, int& inert, int& silent) {
    SCOPED_TRACE("k = " + std::to_string(k));
    Chains chains(p);
    t_atom arg;
    if (v.withRate) SETFLOAT(&arg, 48000);
    else SETSYMBOL(&arg, gensym("v"));
    t_class* c = host_find_class(p.effect->className);
    takeLog();

    const std::string noMemory = "error: [zarn] " + std::string(p.effect->className) + (v.withRate ? "" : " v")
                                 + ": no memory for 1 channel";

    alloc_fault::failAt(k, v.failOnwards);
    t_zarn* x = reinterpret_cast<t_zarn*>(host_create(c, 1, &arg));
    if (!isInert(x))
        for (const Control& control : p.controls) sendFloat(x, control.selector, control.set);
    // Lines logged by the end of creation and of each build; counted, since
    // the test itself must not allocate here.
    int logged[3] = {host_log_count(), 0, 0};
    for (int chain = 0; chain < 2; ++chain) {
        host_dsp(&x->header, Chains::kLength[chain], 44100,
                 int(chains.pointers[chain].size()), chains.pointers[chain].data());
        logged[chain + 1] = host_log_count();
    }
    const long counted = alloc_fault::disarm();

    // Creation and registration fail without a word; a chain build that
    // fails says so in one line, and the object is silent until a build
    // has its memory.
    const std::vector<std::string> log = takeLog();
    EXPECT_EQ(logged[0], 0);
    for (int chain = 0; chain < 2; ++chain) {
        const int said = logged[chain + 1] - logged[chain];
        EXPECT_LE(said, 1);
        if (said == 1) {
            EXPECT_EQ(log[size_t(logged[chain])], noMemory);
        }
    }
    const bool lastBuildFailed = logged[2] > logged[1];

    chains.markOutputs(p);
    host_tick();
    if (isInert(x)) {
        ++inert;
        expectInert(x);
    } else {
        EXPECT_EQ(host_inlet_count(&x->header), p.inputs);
        EXPECT_EQ(host_outlet_count(&x->header), 1 + p.outputs);
        EXPECT_EQ(initRate(x), v.withRate ? 48000 : 44100);
        expectControls(p, x, !v.withRate);
        if (lastBuildFailed) ++silent;
        EXPECT_TRUE(chains.outputsAre(p, lastBuildFailed));
        expectNoAllocationWhileRunning(x, p);
    }
    const bool failed = counted >= k;
    if (!failed) {  // the complete object, with every part
        EXPECT_FALSE(lastBuildFailed);
        EXPECT_EQ(size_t(isInert(x) ? 0 : registryOf(x)->nelems), p.controls.size());
    }
    host_destroy(&x->header);
    return failed;
}

TEST(AllocFault, EveryAllocationOfEveryPluginFailingInTurn) {
    for (const zarn_effect& effect : kEffects) {
        SCOPED_TRACE(effect.className);
        const Plugin p = declared(effect);
        for (const Variant& v : kVariants) {
            SCOPED_TRACE(v.name);
            int inert = 0, silent = 0;
            long k = 1;
            while (exerciseFailure(p, v, k, inert, silent)) ++k;
            // Creation and both chain builds each had a failure to survive.
            EXPECT_GT(inert, 0);
            EXPECT_GT(silent, 0);
        }
    }
}

// A multichannel chain build (Pd 0.54 and later) from 3 to 8 channels with
// the k-th allocation failing, for every k, and with every one from the
// k-th on: the object says so in one line and is silent on all 8 channels,
// with its 3 channels' processors kept; the next build succeeds and keeps
// them still.
bool exerciseMultichannelFailure(const Plugin& p, bool onwards, long k) {
    SCOPED_TRACE("k = " + std::to_string(k) + (onwards ? " onwards" : ""));
    t_atom rate;
    SETFLOAT(&rate, 48000);
    t_zarn* x = reinterpret_cast<t_zarn*>(host_create(host_find_class(p.effect->className), 1, &rate));
    std::vector<int> three(size_t(p.inputs), 1), eight(size_t(p.inputs), 1);
    three.back() = 3;
    eight.back() = 8;
    MultiSignals before(x, 64, three, 3), after(x, 64, eight, 8);
    for (auto& v : after.memory) std::fill(v.begin(), v.end(), t_sample(0.25f));
    before.connect(x, 44100);
    host_tick();
    EXPECT_EQ(processorCount(x), 3);
    const dsp* kept[] = {processorOf(x, 0), processorOf(x, 1), processorOf(x, 2)};
    takeLog();

    alloc_fault::failAt(k, onwards);
    after.connect(x, 44100);
    const bool failed = alloc_fault::disarm() >= k;
    EXPECT_EQ(host_output_channels(0), 8);
    std::vector<t_sample>& out = after.memory.back();  // the output's
    std::fill(out.begin(), out.end(), kMarker);
    host_tick();
    if (failed) {
        EXPECT_EQ(takeLog(), std::vector<std::string>{"error: [zarn] " + std::string(p.effect->className)
                                                      + ": no memory for 8 channels"});
        int loud = 0;
        for (int c = 0; c < 8; ++c)
            for (int t = 0; t < 64; ++t) loud += after.output(0, c)[t] != 0;
        EXPECT_EQ(loud, 0);
        expectNoAllocationWhileRunning(x, p);
        after.connect(x, 44100);  // with the memory there
    }
    EXPECT_EQ(takeLog(), std::vector<std::string>{});
    EXPECT_EQ(processorCount(x), 8);
    EXPECT_EQ(processorOf(x, 0), kept[0]);
    EXPECT_EQ(processorOf(x, 1), kept[1]);
    EXPECT_EQ(processorOf(x, 2), kept[2]);
    host_tick();
    int wrong = 0;
    for (int c = 0; c < 8; ++c)
        for (int t = 0; t < 64; ++t) wrong += after.output(0, c)[t] == kMarker || !std::isfinite(after.output(0, c)[t]);
    EXPECT_EQ(wrong, 0);
    host_destroy(&x->header);
    return failed;
}

TEST(AllocFault, EveryAllocationOfAMultichannelChainBuildFailingInTurn) {
    for (const zarn_effect& effect : kEffects) {
        SCOPED_TRACE(effect.className);
        const Plugin p = declared(effect);
        for (bool onwards : {false, true}) {
            long k = 1;
            while (exerciseMultichannelFailure(p, onwards, k)) ++k;
            EXPECT_GT(k, 2);  // the chain's memory and at least one processor
        }
    }
}

}  // namespace

// The LV2 binding linked in rather than loaded, so that the sanitizer build
// sees into it and allocations can be made to fail: the table of cases
// (drive.h) through lv2_descriptor, instantiation with each allocation
// failing in turn, and runs that allocate nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "lengths.h"
#include "tempo.h"
#include "every_case.h"
#include "manifest.h"

namespace {

using lv2ref::kEffectCount;
using lv2ref::tableEntry;
using lv2ref::uriOf;
const LV2_Feature* const kNoFeatures[] = {nullptr};

// The descriptor lv2_descriptor gives for the documented URI, or null.
const LV2_Descriptor* descriptorOf(const std::string& uri) {
    for (uint32_t i = 0; const LV2_Descriptor* d = lv2_descriptor(i); ++i)
        if (uri == d->URI) return d;
    return nullptr;
}

// Allocations to fail while instantiating: the `at`-th, and with `every`
// each one after it; what happened is counted.
struct FaultPlan {
    long at = 0;  // 0: none fails
    bool every = false;
    int nothing = 0;    // instantiations that gave no instance
    bool hit = false;   // an allocation did fail
};

// Every plug-in of the bundle: each effect mono and stereo.
struct Plugin {
    const zarn_manifest& effect;
    int channels;
    std::string uri;
};
std::vector<Plugin> everyPlugin() {
    std::vector<Plugin> all;
    for (const zarn_manifest& effect : kManifests)
        for (int channels : {1, 2}) all.push_back({effect, channels, uriOf(effect, channels)});
    return all;
}

// The binding's plug-in as a subject for the driver, instantiated under
// `plan` when there is one.
lv2ref::Subject subjectOf(const std::string& uri, int channels, FaultPlan* plan = nullptr) {
    lv2ref::Subject s;
    s.channels = channels;
    s.ports = lv2ref::portsOf(tableEntry(uri));
    const LV2_Descriptor* d = descriptorOf(uri);
    s.instantiate = [d, plan](double rate, const LV2_Feature* const* features,
                              const LV2_Descriptor*& descriptor) -> LV2_Handle {
        descriptor = d;
        if (plan) alloc_fault::failAt(plan->at, plan->every);
        LV2_Handle h = d->instantiate(d, rate, "", features);
        const long counted = alloc_fault::disarm();
        if (plan) {
            plan->hit = plan->hit || counted >= plan->at;
            plan->nothing += !h;
        }
        return h;
    };
    s.release = [d](LV2_Handle h) { d->cleanup(h); };
    return s;
}

class Binding : public lv2ref::EveryCase {};

TEST_P(Binding, MatchesTheProcessor) {
    ASSERT_NE(descriptorOf(uri()), nullptr) << "no plug-in " << uri();
    EXPECT_EQ(lv2ref::runCase(subjectOf(uri(), channels()), tableEntry(uri()).info(), effect().text, testCase()), "");
}

ZARN_LV2_EVERY_CASE(Binding);

TEST(Descriptors, ListEveryEffectOnce) {
    uint32_t count = 0;
    while (lv2_descriptor(count)) ++count;
    EXPECT_EQ(count, 2 * kEffectCount);
    for (const Plugin& p : everyPlugin()) EXPECT_NE(descriptorOf(p.uri), nullptr) << p.uri;
    EXPECT_EQ(lv2_descriptor(0xFFFFFFFFu), nullptr);
}

// The Turtle's words for what the binding defines: the note values a note
// port offers, and the Time port's buffer.
TEST(Descriptors, TurtleAgreesWithTheBinding) {
    ASSERT_EQ(sizeof zarn_lv2_note_names / sizeof zarn_lv2_note_names[0], size_t(lengths::kNoteCount));
    for (int k = 0; k < lengths::kNoteCount; ++k)
        EXPECT_EQ(std::string(zarn_lv2_note_names[k]), lengths::kNotes[k].name) << k;
    EXPECT_EQ(zarn_lv2_sequence_bytes, tempo::kSequenceBytes);
}

// A host may copy the descriptor it was given: the copy makes the plug-in
// of its URI; a descriptor of a URI not in the bundle makes nothing.
TEST(Descriptors, InstantiateFindsThePluginByUri) {
    const lv2ref::Case& c = lv2ref::caseNamed("steady_blocks_of_64");
    for (const Plugin& p : everyPlugin()) {
        SCOPED_TRACE(p.uri);
        const LV2_Descriptor copy = *descriptorOf(p.uri);
        lv2ref::Subject s = subjectOf(p.uri, p.channels);
        s.instantiate = [&copy](double rate, const LV2_Feature* const* features,
                                const LV2_Descriptor*& descriptor) -> LV2_Handle {
            descriptor = &copy;
            return copy.instantiate(&copy, rate, "", features);
        };
        EXPECT_EQ(lv2ref::runCase(s, tableEntry(p.uri).info(), p.effect.text, c), "");
    }
    LV2_Descriptor stranger = *lv2_descriptor(0);
    for (const char* uri : {"urn:zarn:lv2:gl_none", "", static_cast<const char*>(nullptr)}) {
        stranger.URI = uri;
        EXPECT_EQ(stranger.instantiate(&stranger, 44100, "", kNoFeatures), nullptr) << (uri ? uri : "no URI");
    }
    EXPECT_EQ(stranger.instantiate(nullptr, 44100, "", kNoFeatures), nullptr);
}

// Each allocation of an instantiation fails in turn, then every one from
// it on: the host gets no instance or one that works as it should; the
// sanitizer build finds no leak.
TEST(AllocationFaults, InstantiationGivesNothingOrAWorkingInstance) {
    lv2ref::Case c = lv2ref::caseNamed("enabled_off_and_on");
    c.steps.resize(40);  // with crossfades:
    c.steps[5].set = {{"enabled", 0}};
    c.steps[20].set = {{"enabled", 1}};
    for (const Plugin& p : everyPlugin()) {
        for (bool every : {false, true}) {
            for (FaultPlan plan{1, every};; plan = FaultPlan{plan.at + 1, every}) {
                SCOPED_TRACE(p.uri + ": allocation " + std::to_string(plan.at) + (every ? " on" : "") + " fails");
                const std::string problem =
                    lv2ref::runCase(subjectOf(p.uri, p.channels, &plan), tableEntry(p.uri).info(), p.effect.text, c);
                EXPECT_EQ(problem, plan.nothing ? "instantiate failed" : "");
                EXPECT_TRUE(plan.hit || !plan.nothing) << "no instance, though every allocation succeeded";
                if (!plan.hit) break;  // beyond the last allocation: every one has been tried
            }
        }
    }
}

// Once instantiated and activated, an instance allocates nothing, whatever
// the runs and controls.
TEST(AllocationFaults, RunAllocatesNothing) {
    for (const Plugin& plugin : everyPlugin()) {
        SCOPED_TRACE(plugin.uri);
        const LV2_Descriptor* d = descriptorOf(plugin.uri);
        const zarn_lv2_plugin& p = tableEntry(plugin.uri);
        LV2_Handle h = d->instantiate(d, 48000, "", lv2ref::hostMap().features());
        ASSERT_NE(h, nullptr);
        std::vector<std::vector<float>> memory(size_t(p.portCount), std::vector<float>(4096, 0.25f));
        for (int k = 0; k < p.portCount; ++k) {
            if (p.ports[k].role == zarn_lv2_port::Time)
                lv2ref::writeSequence(memory[size_t(k)].data(), 4096 * sizeof(float), {7}, {{5, 93}, {100, 140}});
            else if (p.ports[k].role != zarn_lv2_port::AudioIn && p.ports[k].role != zarn_lv2_port::AudioOut)
                memory[size_t(k)][0] = p.ports[k].fallback;
            d->connect_port(h, uint32_t(k), memory[size_t(k)].data());
        }
        d->activate(h);
        alloc_fault::failAt(1, true);
        for (int r = 0; r < 200; ++r) {
            for (int k = 0; k < p.portCount; ++k)
                if (p.ports[k].role == zarn_lv2_port::Enabled) memory[size_t(k)][0] = float(r / 20 % 2 == 0);
                else if (p.ports[k].role == zarn_lv2_port::Control) memory[size_t(k)][0] = float(r % 3);
            d->run(h, uint32_t(r * 37 % 4097));
        }
        EXPECT_EQ(alloc_fault::disarm(), 0) << "allocations while running";
        d->deactivate(h);
        d->cleanup(h);
    }
}

// An output on an audio input's buffer (in place), and on memory of its own
// just before or after it: the two layouts LV2 lets a host give ports (it
// never has buffers overlap in part). The output is what the plug-in gives
// with every buffer apart, though an effect may read an input sample after
// writing an output sample.
struct Layout {
    int length;  // of each run
    int shift;   // the output's memory, in samples from the input's
};
std::vector<Layout> layouts() {
    std::vector<Layout> all;
    for (int length : {1, 64, 256, 300, 513, 4096})
        for (int shift : {-length, 0, length}) all.push_back({length, shift});
    return all;
}

// Three runs of the plug-in at `uri` twice side by side: with every buffer
// apart, and with the output's memory `at.shift` samples from that of
// audio input port `shared`; every control at its default, but the
// working setting at work. The first run that differs, or "".
std::string compareLayout(const zarn_manifest& effect, const std::string& uri, int shared, Layout at, bool atWork) {
    const LV2_Descriptor* d = descriptorOf(uri);
    const zarn_lv2_plugin& p = tableEntry(uri);
    const Manifest manifest = readManifest(effect.text);
    std::string working = manifest.effectSelector;
    std::replace(working.begin(), working.end(), '-', '_');
    const size_t length = size_t(at.length);
    // Every port's memory, for the instance with each buffer apart and for
    // the one with the two overlapping.
    std::vector<std::vector<float>> apart(size_t(p.portCount), std::vector<float>(length));
    std::vector<float> block(length + size_t(std::abs(at.shift)));
    float* in = block.data() + (at.shift < 0 ? -at.shift : 0);
    float* out = in + at.shift;
    int output = -1;
    for (int k = 0; k < p.portCount; ++k) {
        const zarn_lv2_port& port = p.ports[k];
        if (port.role == zarn_lv2_port::AudioOut) output = k;
        else if (port.role != zarn_lv2_port::AudioIn)
            apart[size_t(k)][0] = atWork && port.symbol == working ? manifest.effectValue : port.fallback;
    }
    std::vector<std::vector<float>> own = apart;
    LV2_Handle h[2];
    for (LV2_Handle& i : h)
        if (!(i = d->instantiate(d, 44100, "", kNoFeatures))) return "instantiate failed";
    // The second connected last port first, so that an input comes to
    // share the output's memory after the output is connected.
    for (int k = 0; k < p.portCount; ++k) d->connect_port(h[0], uint32_t(k), apart[size_t(k)].data());
    for (int k = p.portCount - 1; k >= 0; --k)
        d->connect_port(h[1], uint32_t(k), k == shared ? in : k == output ? out : own[size_t(k)].data());
    for (LV2_Handle i : h) d->activate(i);
    std::string problem;
    uint32_t seed = 99;
    for (int run = 0; run < 3 && problem.empty(); ++run) {
        for (int k = 0; k < p.portCount; ++k) {
            if (p.ports[k].role != zarn_lv2_port::AudioIn) continue;
            for (float& x : apart[size_t(k)]) {
                seed = seed * 1664525u + 1013904223u;
                x = float(int32_t(seed)) * 0x1p-31f;
            }
            std::copy(apart[size_t(k)].begin(), apart[size_t(k)].end(), k == shared ? in : own[size_t(k)].data());
        }
        for (LV2_Handle i : h) d->run(i, uint32_t(length));
        if (std::memcmp(out, apart[size_t(output)].data(), sizeof(float) * length) != 0)
            problem = "run " + std::to_string(run) + " differs";
    }
    for (LV2_Handle i : h) d->cleanup(i);
    return problem;
}

TEST(SharedMemory, InPlaceBuffersGiveWhatSeparateOnesGive) {
    for (const Plugin& plugin : everyPlugin()) {
        const zarn_lv2_plugin& p = tableEntry(plugin.uri);
        for (int shared = 0; shared < p.portCount; ++shared) {
            if (p.ports[shared].role != zarn_lv2_port::AudioIn) continue;
            for (const Layout& at : layouts())
                for (bool atWork : {false, true})
                    EXPECT_EQ(compareLayout(plugin.effect, plugin.uri, shared, at, atWork), "")
                        << plugin.uri << ": the output " << at.shift << " samples from " << p.ports[shared].symbol
                        << ", runs of " << at.length << (atWork ? ", at work" : "");
        }
    }
}

// Rates no host should give still make an instance that runs safely.
TEST(Instantiate, AnyRateRunsSafely) {
    const double rates[] = {0, -1, 1, 1e12, -1e12, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    for (const Plugin& plugin : everyPlugin()) {
        const LV2_Descriptor* d = descriptorOf(plugin.uri);
        const zarn_lv2_plugin& p = tableEntry(plugin.uri);
        for (double rate : rates) {
            SCOPED_TRACE(plugin.uri + " at " + std::to_string(rate));
            LV2_Handle h = d->instantiate(d, rate, "", kNoFeatures);
            ASSERT_NE(h, nullptr);
            std::vector<std::vector<float>> memory(size_t(p.portCount), std::vector<float>(1000, 0.5f));
            for (int k = 0; k < p.portCount; ++k) d->connect_port(h, uint32_t(k), memory[size_t(k)].data());
            d->activate(h);
            d->run(h, 1000);
            for (int k = 0; k < p.portCount; ++k)
                if (p.ports[k].role == zarn_lv2_port::Enabled) memory[size_t(k)][0] = 0;
            d->run(h, 1000);
            d->run(h, 1000);
            d->cleanup(h);
        }
    }
}

}  // namespace

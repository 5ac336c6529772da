// The LV2 binding linked in rather than loaded, so that the sanitizer build
// sees into it and allocations can be made to fail: the table of cases
// (drive.h) through lv2_descriptor, instantiation with each allocation
// failing in turn, and runs that allocate nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "every_case.h"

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

// The binding's plug-in as a subject for the driver, instantiated under
// `plan` when there is one.
lv2ref::Subject subjectOf(const std::string& uri, FaultPlan* plan = nullptr) {
    lv2ref::Subject s;
    s.ports = lv2ref::portsOf(tableEntry(uri));
    const LV2_Descriptor* d = descriptorOf(uri);
    s.instantiate = [d, plan](double rate, const LV2_Descriptor*& descriptor) -> LV2_Handle {
        descriptor = d;
        if (plan) alloc_fault::failAt(plan->at, plan->every);
        LV2_Handle h = d->instantiate(d, rate, "", kNoFeatures);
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
    const std::string uri = uriOf(effect());
    ASSERT_NE(descriptorOf(uri), nullptr) << "no plug-in " << uri;
    EXPECT_EQ(lv2ref::runCase(subjectOf(uri), tableEntry(uri).info(), effect().text, testCase()), "");
}

ZARN_LV2_EVERY_CASE(Binding);

TEST(Descriptors, ListEveryEffectOnce) {
    uint32_t count = 0;
    while (lv2_descriptor(count)) ++count;
    EXPECT_EQ(count, kEffectCount);
    for (const zarn_manifest& effect : kManifests) EXPECT_NE(descriptorOf(uriOf(effect)), nullptr) << effect.name;
    EXPECT_EQ(lv2_descriptor(0xFFFFFFFFu), nullptr);
}

TEST(Descriptors, InstantiateRefusesAStrangerDescriptor) {
    LV2_Descriptor stranger = *lv2_descriptor(0);
    EXPECT_EQ(stranger.instantiate(&stranger, 44100, "", kNoFeatures), nullptr);
}

// Each allocation of an instantiation fails in turn, then every one from
// it on: the host gets no instance or one that works as it should; the
// sanitizer build finds no leak.
TEST(AllocationFaults, InstantiationGivesNothingOrAWorkingInstance) {
    lv2ref::Case c = lv2ref::caseNamed("enabled_off_and_on");
    c.steps.resize(40);  // with crossfades:
    c.steps[5].set = {{"enabled", 0}};
    c.steps[20].set = {{"enabled", 1}};
    for (const zarn_manifest& effect : kManifests) {
        const std::string uri = uriOf(effect);
        for (bool every : {false, true}) {
            for (FaultPlan plan{1, every};; plan = FaultPlan{plan.at + 1, every}) {
                SCOPED_TRACE(uri + ": allocation " + std::to_string(plan.at) + (every ? " on" : "") + " fails");
                const std::string problem =
                    lv2ref::runCase(subjectOf(uri, &plan), tableEntry(uri).info(), effect.text, c);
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
    for (const zarn_manifest& effect : kManifests) {
        SCOPED_TRACE(effect.name);
        const LV2_Descriptor* d = descriptorOf(uriOf(effect));
        const zarn_lv2_plugin& p = tableEntry(uriOf(effect));
        LV2_Handle h = d->instantiate(d, 48000, "", kNoFeatures);
        ASSERT_NE(h, nullptr);
        std::vector<std::vector<float>> memory(size_t(p.portCount), std::vector<float>(4096, 0.25f));
        for (int k = 0; k < p.portCount; ++k) {
            if (p.ports[k].role == zarn_lv2_port::Control || p.ports[k].role == zarn_lv2_port::Parameter)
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

// Rates no host should give still make an instance that runs safely.
TEST(Instantiate, AnyRateRunsSafely) {
    const double rates[] = {0, -1, 1, 1e12, -1e12, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    for (const zarn_manifest& effect : kManifests) {
        const LV2_Descriptor* d = descriptorOf(uriOf(effect));
        const zarn_lv2_plugin& p = tableEntry(uriOf(effect));
        for (double rate : rates) {
            SCOPED_TRACE(std::string(effect.name) + " at " + std::to_string(rate));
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

// The plug-ins in a Pd before 0.54, which has no multichannel signals: this
// test program, unlike zarn_unit, does not export the stand-in host's
// functions, so the plug-ins do not find signal_setmultiout where Pd's
// functions live. Each registers its class as before and computes mono,
// exactly as its processor does; the frame's own unit tests run here too.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "manifest.h"
#include "multichannel_api.h"
#include "pd_fixture.h"
#include "plugins.h"

namespace {

TEST(OlderPd, EveryPluginIsMonoAsItsProcessor) {
    constexpr int n = 64;
    for (const zarn_effect& plugin : kEffects) {
        SCOPED_TRACE(plugin.className);
        plugin.setup();
        takeLog();
        EXPECT_FALSE(host_class_flags(host_find_class(plugin.className)) & kMultichannelClass);
        const Manifest m = readManifest(plugin.manifest);
        // The object, and a processor of the same class driven directly.
        t_zarn* x = createObject(plugin.className, {floatAtom(44100)});
        t_zarn* bare = createObject(plugin.className, {floatAtom(44100)});
        SignalBlock block(x, n);
        block.connect(x, 44100);
        EXPECT_EQ(host_output_channels(0), 1);
        std::vector<std::vector<float>> in(size_t(inputCount(x)), std::vector<float>(n));
        std::vector<float> out(n);
        std::vector<float*> ins, outs = {out.data()};
        for (auto& v : in) ins.push_back(v.data());
        for (int b = 0; b < 20; ++b) {
            if (b == 3) {
                const std::string on = m.effectSelector;
                send(x, on.c_str(), {floatAtom(m.effectValue)});
                send(bare, on.c_str(), {floatAtom(m.effectValue)});
            }
            for (int i = 0; i < inputCount(x); ++i)
                for (int t = 0; t < n; ++t) {
                    const float v = m.inputs[size_t(i)].kind == "audio" ? float((b * n + t) % 97) - 48.5f
                                                                         : m.inputs[size_t(i)].value;
                    in[size_t(i)][size_t(t)] = v;
                    block.input(i)[size_t(t)] = v;
                }
            host_tick();
            processorOf(bare)->compute(n, ins.data(), outs.data());
            for (int t = 0; t < n; ++t)
                ASSERT_EQ(float(block.output(x, 0)[size_t(t)]), out[size_t(t)]) << "block " << b << " sample " << t;
        }
        EXPECT_EQ(takeLog(), std::vector<std::string>{});
        destroyObject(x);
        destroyObject(bare);
    }
}

}  // namespace

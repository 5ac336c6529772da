// A small LV2 host of our own on liblilv, as a DAW is: it finds the bundle
// on LV2_PATH (the build's <build>/lv2), instantiates each plug-in by its
// documented URI, urn:zarn:lv2:<effect>, and drives it through every case of
// the table (drive.h), each output sample compared bit for bit with the
// effect's processor driven directly (reference.h).
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <memory>
#include <string>
#include <tuple>

#include "drive.h"
#include "lv2_plugins.h"
#include "manifests.h"

namespace {

constexpr size_t kEffectCount = sizeof kManifests / sizeof kManifests[0];

LilvWorld* world() {
    static LilvWorld* loaded = [] {
        LilvWorld* w = lilv_world_new();
        lilv_world_load_all(w);
        return w;
    }();
    return loaded;
}

// The processor of an effect, for the reference.
const zarn_plugin_info* processorOf(const std::string& uri) {
    for (const zarn_lv2_plugin& p : zarn_lv2_plugins)
        if (uri == p.uri) return &p.info();
    return nullptr;
}

// The plug-in with the documented URI as lilv finds it, or null.
const LilvPlugin* pluginAt(const std::string& uri) {
    LilvNode* node = lilv_new_uri(world(), uri.c_str());
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world()), node);
    lilv_node_free(node);
    return p;
}

lv2ref::Subject subjectOf(const LilvPlugin* plugin) {
    LilvNode* audioPort = lilv_new_uri(world(), LV2_CORE__AudioPort);
    LilvNode* outputPort = lilv_new_uri(world(), LV2_CORE__OutputPort);
    lv2ref::Subject s;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        s.ports.push_back({lilv_node_as_string(lilv_port_get_symbol(plugin, port)),
                           lilv_port_is_a(plugin, port, audioPort), lilv_port_is_a(plugin, port, outputPort)});
    }
    lilv_node_free(audioPort);
    lilv_node_free(outputPort);
    auto instance = std::make_shared<LilvInstance*>(nullptr);
    s.instantiate = [plugin, instance](double rate, const LV2_Descriptor*& descriptor) -> LV2_Handle {
        *instance = lilv_plugin_instantiate(plugin, rate, nullptr);
        if (!*instance) return nullptr;
        descriptor = lilv_instance_get_descriptor(*instance);
        return lilv_instance_get_handle(*instance);
    };
    s.release = [instance](LV2_Handle) { lilv_instance_free(*instance); };
    return s;
}

class Host : public testing::TestWithParam<std::tuple<size_t, size_t>> {};

TEST_P(Host, MatchesTheProcessor) {
    const zarn_manifest& effect = kManifests[std::get<0>(GetParam())];
    const lv2ref::Case& c = lv2ref::cases()[std::get<1>(GetParam())];
    const std::string uri = std::string("urn:zarn:lv2:") + effect.name;
    const LilvPlugin* plugin = pluginAt(uri);
    ASSERT_NE(plugin, nullptr) << "no plug-in " << uri << " on LV2_PATH";
    const zarn_plugin_info* processor = processorOf(uri);
    ASSERT_NE(processor, nullptr);
    lv2ref::Subject s = subjectOf(plugin);
    EXPECT_EQ(lv2ref::runCase(s, *processor, effect.text, c), "");
}

std::string caseName(const testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
    return std::string(kManifests[std::get<0>(info.param)].name) + "_" +
           lv2ref::cases()[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Every, Host,
                         testing::Combine(testing::Range<size_t>(0, kEffectCount),
                                          testing::Range<size_t>(0, lv2ref::cases().size())),
                         caseName);

// Every plug-in of the bundle is one of the effects, under its documented URI.
TEST(Bundle, HoldsEveryEffect) {
    const LilvPlugins* all = lilv_world_get_all_plugins(world());
    EXPECT_EQ(lilv_plugins_size(all), kEffectCount);
    for (const zarn_manifest& effect : kManifests)
        EXPECT_NE(pluginAt(std::string("urn:zarn:lv2:") + effect.name), nullptr) << effect.name;
}

}  // namespace

// A small LV2 host of our own on liblilv, as a DAW is: it finds the bundle
// on LV2_PATH (the build's <build>/lv2), instantiates each plug-in by its
// documented URI, urn:zarn:lv2:<effect>, and drives it through every case of
// the table (drive.h), each output sample compared bit for bit with the
// effect's processor driven directly (reference.h).
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <memory>
#include <string>

#include "every_case.h"

namespace {

using lv2ref::kEffectCount;
using lv2ref::uriOf;

LilvWorld* world() {
    static LilvWorld* loaded = [] {
        LilvWorld* w = lilv_world_new();
        lilv_world_load_all(w);
        return w;
    }();
    return loaded;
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
    LilvNode* atomPort = lilv_new_uri(world(), LV2_ATOM__AtomPort);
    lv2ref::Subject s;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        s.ports.push_back({lilv_node_as_string(lilv_port_get_symbol(plugin, port)),
                           lilv_port_is_a(plugin, port, audioPort), lilv_port_is_a(plugin, port, outputPort),
                           lilv_port_is_a(plugin, port, atomPort)});
    }
    lilv_node_free(audioPort);
    lilv_node_free(outputPort);
    lilv_node_free(atomPort);
    auto instance = std::make_shared<LilvInstance*>(nullptr);
    s.instantiate = [plugin, instance](double rate, const LV2_Feature* const* features,
                                       const LV2_Descriptor*& descriptor) -> LV2_Handle {
        *instance = lilv_plugin_instantiate(plugin, rate, features);
        if (!*instance) return nullptr;
        descriptor = lilv_instance_get_descriptor(*instance);
        return lilv_instance_get_handle(*instance);
    };
    s.release = [instance](LV2_Handle) { lilv_instance_free(*instance); };
    return s;
}

class Host : public lv2ref::EveryCase {};

TEST_P(Host, MatchesTheProcessor) {
    const LilvPlugin* plugin = pluginAt(uri());
    ASSERT_NE(plugin, nullptr) << "no plug-in " << uri() << " on LV2_PATH";
    const zarn_plugin_info* processor = lv2ref::processorOf(uri());
    ASSERT_NE(processor, nullptr);
    lv2ref::Subject s = subjectOf(plugin);
    s.channels = channels();
    EXPECT_EQ(lv2ref::runCase(s, *processor, effect().text, testCase()), "");
}

ZARN_LV2_EVERY_CASE(Host);

// Every plug-in of the bundle is one of the effects, mono or stereo, under
// its documented URI.
TEST(Bundle, HoldsEveryEffect) {
    const LilvPlugins* all = lilv_world_get_all_plugins(world());
    EXPECT_EQ(lilv_plugins_size(all), 2 * kEffectCount);
    for (const zarn_manifest& effect : kManifests)
        for (int channels : {1, 2}) EXPECT_NE(pluginAt(uriOf(effect, channels)), nullptr) << effect.name;
}

}  // namespace

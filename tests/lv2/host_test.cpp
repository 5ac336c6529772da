// A small LV2 host of our own on liblilv, as a DAW is: it finds the bundle
// on LV2_PATH (the build's <build>/lv2), instantiates each plug-in by its
// documented URI, urn:zarn:lv2:<effect>, and drives it through every case of
// the table (drive.h), each output sample compared bit for bit with the
// effect's processor driven directly (reference.h).
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <lv2/presets/presets.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "every_case.h"

namespace {

using lv2ref::kEffectCount;
using lv2ref::uriOf;

// A single LilvWorld serves the whole program. It is built and filled by lilv_world_load_all on
// the first call, and it is never freed, so every plug-in and node that lilv hands out stays valid
// across all tests.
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
    // The URI node is needed only for the lookup, so it is freed at once. The returned plug-in
    // belongs to the world, not to the node, so the pointer stays valid.
    LilvNode* node = lilv_new_uri(world(), uri.c_str());
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world()), node);
    lilv_node_free(node);
    return p;
}

// Records each port's symbol and whether it is audio, output or atom, in index order. It then
// gives the Subject closures that instantiate and release the plug-in through lilv. The three
// class nodes are needed only while the ports are read.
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
    // The instance pointer is shared so that both closures see the LilvInstance that instantiate
    // sets and release frees. It stays alive as long as any copy of the Subject does.
    auto instance = std::make_shared<LilvInstance*>(nullptr);
    s.instantiate = [plugin, instance](double rate, const LV2_Feature* const* features,
                                       const LV2_Descriptor*& descriptor) -> LV2_Handle {
        *instance = lilv_plugin_instantiate(plugin, rate, features);
        // When lilv cannot instantiate the plug-in, a null handle is returned and the descriptor
        // is left as it was.
        if (!*instance) return nullptr;
        descriptor = lilv_instance_get_descriptor(*instance);
        return lilv_instance_get_handle(*instance);
    };
    // The handle argument is ignored. The instance freed is the one stored by the latest
    // instantiate call.
    s.release = [instance](LV2_Handle) { lilv_instance_free(*instance); };
    return s;
}

class Host : public lv2ref::EveryCase {};

// For each effect, channel count and case, the plug-in lilv finds is driven against the processor.
// The test passes only when runCase returns an empty string.
TEST_P(Host, MatchesTheProcessor) {
    const LilvPlugin* plugin = pluginAt(uri());
    ASSERT_NE(plugin, nullptr) << "no plug-in " << uri() << " on LV2_PATH";
    const zarn_plugin_info* processor = lv2ref::processorOf(uri());
    ASSERT_NE(processor, nullptr);
    lv2ref::Subject s = subjectOf(plugin);
    // Set after subjectOf, which fills in only the ports and closures.
    s.channels = channels();
    EXPECT_EQ(lv2ref::runCase(s, *processor, effect().text, testCase()), "");
}

ZARN_LV2_EVERY_CASE(Host);

// Every plug-in of the bundle is one of the effects, mono or stereo, under
// its documented URI.
TEST(Bundle, HoldsEveryEffect) {
    const LilvPlugins* all = lilv_world_get_all_plugins(world());
    // Exactly two plug-ins per effect, mono and stereo, so any extra plug-in on LV2_PATH fails the
    // count.
    EXPECT_EQ(lilv_plugins_size(all), 2 * kEffectCount);
    for (const zarn_manifest& effect : kManifests)
        for (int channels : {1, 2}) EXPECT_NE(pluginAt(uriOf(effect, channels)), nullptr) << effect.name;
}

// The presets a musician finds for each plug-in, mono and stereo alike,
// and the ports each sets, as lilv loads them from the bundle.
TEST(Bundle, PresetsSetThePortsTheyName) {
    using Ports = std::map<std::string, float>;
    // Maps effect name to preset label to port symbol to value. Mono and stereo are both checked
    // against the same entry. gl_switch lists no presets, so any preset found for it fails the
    // test.
    const std::map<std::string, std::map<std::string, Ports>> expected = {
        {"gl_repeat",
         {{"1/16 stutter", {{"sync", 1}, {"length_note", 12}}},
          {"1/8 stutter", {{"sync", 1}, {"length_note", 9}}},
          {"1/32 roll", {{"sync", 1}, {"length_note", 15}}},
          {"1/4 triplet loop", {{"sync", 1}, {"length_note", 8}}},
          {"50 ms buzz", {{"sync", 0}, {"length_ms", 50}}}}},
        {"gl_rewind",
         {{"1/8-triplet rewind", {{"sync", 1}, {"length_note", 11}}},
          {"1/4 rewind", {{"sync", 1}, {"length_note", 6}}},
          {"1/16 rewind", {{"sync", 1}, {"length_note", 12}}}}},
        {"gl_brake",
         {{"Slow tape stop", {{"speed", 0.5f}}}, {"Fast tape stop", {{"speed", 3}}},
          {"Medium tape stop", {{"speed", 1.25f}}}}},
        {"gl_crush",
         {{"8-bit crush", {{"hold", 2}, {"step", 2.0f / 256}}},
          {"Lo-fi sampler", {{"hold", 4}, {"step", 0.03f}}},
          {"Broken radio", {{"hold", 12}, {"step", 0.1f}}}}},
        {"gl_chop",
         {{"1/16 gate", {{"sync", 1}, {"period_note", 12}, {"gap_amt", 1}, {"pw", 0.5f}}},
          {"1/8 dotted gate", {{"sync", 1}, {"period_note", 10}, {"gap_amt", 1}, {"pw", 0.5f}}},
          {"1/32 stutter gate", {{"sync", 1}, {"period_note", 15}, {"gap_amt", 1}, {"pw", 0.3f}}},
          {"1/16 soft pump", {{"sync", 1}, {"period_note", 12}, {"gap_amt", 0.6f}, {"pw", 0.7f}}}}},
        {"gl_switch", {}},
    };
    LilvNode* presetClass = lilv_new_uri(world(), LV2_PRESETS__Preset);
    // lilv needs a URID map to turn preset values into typed atoms. The host's first feature
    // supplies it. floatType comes from that same map, so the types emitted below compare equal to
    // it.
    LV2_URID_Map* map = static_cast<LV2_URID_Map*>(lv2ref::hostMap().features()[0]->data);
    const uint32_t floatType = lv2ref::hostMap()(LV2_ATOM__Float);
    for (const zarn_manifest& effect : kManifests)
        for (int channels : {1, 2}) {
            const std::string uri = uriOf(effect, channels);
            SCOPED_TRACE(uri);
            const LilvPlugin* plugin = pluginAt(uri);
            ASSERT_NE(plugin, nullptr);
            std::map<std::string, Ports> found;
            // Each related preset must be loaded into the world before a state can be read from
            // it.
            LilvNodes* related = lilv_plugin_get_related(plugin, presetClass);
            for (LilvIter* i = lilv_nodes_begin(related); !lilv_nodes_is_end(related, i);
                 i = lilv_nodes_next(related, i)) {
                const LilvNode* preset = lilv_nodes_get(related, i);
                lilv_world_load_resource(world(), preset);
                LilvState* state = lilv_state_new_from_world(world(), map, preset);
                ASSERT_NE(state, nullptr) << lilv_node_as_string(preset);
                // Presets are keyed by label. An unlabeled preset is filed under "?", and two
                // presets with one label share an entry.
                Ports& ports = found[lilv_state_get_label(state) ? lilv_state_get_label(state) : "?"];
                // The callback is a lambda without captures, converted to a C function pointer, so
                // the target map and the float type travel through user_data.
                struct Into {
                    Ports* ports;
                    uint32_t floatType;
                } into{&ports, floatType};
                lilv_state_emit_port_values(
                    state,
                    [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
                        Into* to = static_cast<Into*>(data);
                        // A value that is not a 4-byte float is stored as -12345. No expected
                        // preset holds that value, so the mismatch fails the comparison instead of
                        // being dropped.
                        float v = -12345;
                        if (type == to->floatType && size == sizeof v) std::memcpy(&v, value, sizeof v);
                        (*to->ports)[symbol] = v;
                    },
                    &into);
                lilv_state_free(state);
            }
            lilv_nodes_free(related);
            // std::map::at throws for an effect missing from the expected table, and gtest reports
            // that as a failure.
            EXPECT_EQ(found, expected.at(effect.name));
        }
    lilv_node_free(presetClass);
}

}  // namespace

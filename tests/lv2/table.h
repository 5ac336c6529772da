// The plug-ins of the bundle as the tests know them: the effects of the
// build (manifests.h), each under its documented URI, with the binding's
// table entry (lv2_plugins.h), which gives its processor and its ports.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "drive.h"
#include "lv2_plugins.h"
#include "manifests.h"

namespace lv2ref {

constexpr size_t kEffectCount = sizeof kManifests / sizeof kManifests[0];

// The documented URI of an effect's plug-in, mono or stereo.
inline std::string uriOf(const zarn_manifest& effect, int channels = 1) {
    return std::string("urn:zarn:lv2:") + effect.name + (channels == 2 ? "_stereo" : "");
}

// A plug-in named as the test programs take it: an effect's name
// ("gl_repeat"), or with "_stereo" its stereo plug-in.
struct Named {
    const zarn_manifest* effect = nullptr;  // null: no such effect
    int channels = 1;
};
inline Named pluginNamed(const std::string& name) {
    const std::string stereo = "_stereo";
    Named found;
    std::string effect = name;
    if (name.size() > stereo.size() && name.compare(name.size() - stereo.size(), stereo.size(), stereo) == 0) {
        effect.resize(name.size() - stereo.size());
        found.channels = 2;
    }
    for (const zarn_manifest& m : kManifests)
        if (effect == m.name) found.effect = &m;
    return found;
}

// The binding's entry for the plug-in at `uri`, or null.
inline const zarn_lv2_plugin* entryAt(const std::string& uri) {
    for (const zarn_lv2_plugin& p : zarn_lv2_plugins)
        if (uri == p.uri) return &p;
    return nullptr;
}

inline const zarn_lv2_plugin& tableEntry(const std::string& uri) {
    if (const zarn_lv2_plugin* p = entryAt(uri)) return *p;
    throw std::runtime_error("no plug-in " + uri);
}

// The processor of the plug-in at `uri`, for the reference; null for none.
inline const zarn_plugin_info* processorOf(const std::string& uri) {
    const zarn_lv2_plugin* p = entryAt(uri);
    return p ? &p->info() : nullptr;
}

// The ports of a plug-in as its table entry gives them, in index order.
inline std::vector<PortName> portsOf(const zarn_lv2_plugin& plugin) {
    std::vector<PortName> ports;
    for (int k = 0; k < plugin.portCount; ++k) {
        const zarn_lv2_port& p = plugin.ports[k];
        ports.push_back({p.symbol, p.role == zarn_lv2_port::AudioIn || p.role == zarn_lv2_port::AudioOut,
                         p.role == zarn_lv2_port::AudioOut, p.role == zarn_lv2_port::Time});
    }
    return ports;
}

}  // namespace lv2ref

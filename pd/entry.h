// The Pd plug-in's setup entry for one effect:
//
//     ZARN_PD_ENTRY(gl_name)
//
// defines `gl_name_tilde_setup`, which registers the Pd class "gl_name~"
// whose objects each own a new gl_name, and logs the two counts in the load
// line. The build writes one such line per effect; the setup entry is the
// only symbol a plug-in exports.
#pragma once

#include "plugin.h"

// Registers the Pd class of the plug-in; defined by the Pd object.
void zarn_setup(const zarn_plugin_info& info);

#if defined(_WIN32)
#define ZARN_EXPORT extern "C" __declspec(dllexport)
#else
#define ZARN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#define ZARN_PD_ENTRY(effect)                                                 \
    const zarn_plugin_info& effect##_plugin();                                \
    ZARN_EXPORT void effect##_tilde_setup(void) { zarn_setup(effect##_plugin()); }

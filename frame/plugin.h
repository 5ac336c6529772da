// Binds the frame to one effect class. Each effect source ends with one
//
//     ZARN_PLUGIN(gl_name, 2, 1)
//
// which defines the plug-in's setup entry `gl_name_tilde_setup`: it
// registers the Pd class "gl_name~" whose objects each own a new gl_name,
// and logs the two counts in the load line. The setup entry is
// the only symbol a plug-in exports.
#pragma once

#include <new>

#include "dsp.h"

struct zarn_plugin_info {
    const char* className;  // the Pd class name, e.g. "gl_name~"
    int inputs;             // the processor's signal inputs, for the load line
    int outputs;            // the processor's signal outputs, for the load line
    dsp* (*create)();       // a new processor, or null when out of memory
};

// Registers the Pd class of the plug-in; defined by the Pd object.
void zarn_setup(const zarn_plugin_info& info);

#if defined(_WIN32)
#define ZARN_EXPORT extern "C" __declspec(dllexport)
#else
#define ZARN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#define ZARN_PLUGIN(effect, inputs, outputs)                                  \
    ZARN_EXPORT void effect##_tilde_setup(void) {                             \
        static const zarn_plugin_info info = {                                \
            #effect "~", inputs, outputs,                                     \
            []() -> dsp* { return new (std::nothrow) effect; }};              \
        zarn_setup(info);                                                     \
    }

// Binds the frame to one effect class. Each effect source ends with one
//
//     ZARN_PLUGIN(gl_name, 2, 1)
//
// which defines the plug-in's setup entry `gl_name_tilde_setup`: it
// registers the Pd class "gl_name~" whose objects each own a new gl_name,
// and logs the two counts in the load line. The setup entry is
// the only symbol a plug-in exports.
#pragma once

#include <cstddef>
#include <new>

#include "dsp.h"

struct zarn_plugin_info {
    const char* className;  // the Pd class name, e.g. "gl_name~"
    int inputs;             // the processor's signal inputs, for the load line
    int outputs;            // the processor's signal outputs, for the load line
    std::size_t size;       // bytes of one processor
    dsp* (*construct)(void* storage);  // a processor built in `size` bytes at `storage`
};

// Registers the Pd class of the plug-in; defined by the Pd object.
void zarn_setup(const zarn_plugin_info& info);

#if defined(_WIN32)
#define ZARN_EXPORT extern "C" __declspec(dllexport)
#else
#define ZARN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The frame allocates the storage (with malloc's alignment, which every
// effect's fields need no more than) and builds the processor in it.
#define ZARN_PLUGIN(effect, inputs, outputs)                                  \
    static_assert(alignof(effect) <= alignof(std::max_align_t),               \
                  "a processor needs no more than malloc's alignment");       \
    ZARN_EXPORT void effect##_tilde_setup(void) {                             \
        static const zarn_plugin_info info = {                                \
            #effect "~", inputs, outputs, sizeof(effect),                     \
            [](void* storage) -> dsp* { return new (storage) effect; }};      \
        zarn_setup(info);                                                     \
    }

// What a host binding needs to know of one effect. Each effect source ends
// with one
//
//     ZARN_PLUGIN(gl_name, 2, 1)
//
// which defines `gl_name_plugin()`: the effect's class name, its signal
// counts and how to build a processor. It names no host: the Pd binding
// makes a setup entry of it (pd/entry.h), the LV2 binding a descriptor.
#pragma once

#include <cstddef>
#include <new>

#include "dsp.h"

struct zarn_plugin_info {
    const char* className;  // the Pd class name, e.g. "gl_name~"
    int inputs;             // the processor's signal inputs
    int outputs;            // the processor's signal outputs
    std::size_t size;       // bytes of one processor
    dsp* (*construct)(void* storage);  // a processor built in `size` bytes at `storage`
};

// The host allocates the storage (with malloc's alignment, which every
// effect's fields need no more than) and builds the processor in it.
#define ZARN_PLUGIN(effect, inputs, outputs)                                  \
    static_assert(alignof(effect) <= alignof(std::max_align_t),               \
                  "a processor needs no more than malloc's alignment");       \
    const zarn_plugin_info& effect##_plugin() {                               \
        static const zarn_plugin_info info = {                                \
            #effect "~", inputs, outputs, sizeof(effect),                     \
            [](void* storage) -> dsp* { return new (storage) effect; }};      \
        return info;                                                          \
    }

// What the LV2 binding knows of each plug-in: its URI, how to build its
// processor, and what each port carries. The build writes the table,
// zarn_lv2_plugins in <build>/generated/lv2_plugins.h, with lv2/generate.py
// from the effects' description, together with the Turtle that tells
// hosts of the same ports; the binding itself names no effect.
#pragma once

#include "plugin.h"

struct zarn_lv2_port {
    enum Role {
        AudioIn,    // an audio input: processor input `index`
        AudioOut,   // an audio output: processor output `index`
        Parameter,  // a control whose value feeds processor input `index` at every sample
        Control,    // a control of the registry, found by `path`
        Enabled,    // the bypass switch, designated lv2:enabled
        Sync,       // for the length that feeds processor input `index`: above 0 a note value
                    // on the host's tempo, else free time
        Note,       // that length as a note value (lv2/lengths.h)
        Milliseconds,  // that length in milliseconds
        Time,       // an atom sequence input of time:Position events: the host's tempo
        Tempo,      // a control the host fills with its tempo (time:beatsPerMinute)
    };
    Role role;
    int index;
    int channel;         // AudioIn, AudioOut: the processor's channel (lv2/channels.h); else 0
    const char* symbol;  // the port's LV2 symbol
    const char* path;    // Control: the control's path in the registry; else null
    float fallback;      // a control port's value while the host leaves it unconnected
    float low, high;     // Note, Milliseconds: the processor's range of the length, in samples
};

struct zarn_lv2_plugin {
    const char* uri;
    const zarn_plugin_info& (*info)();  // the effect's gl_name_plugin()
    int channels;                       // processors: 1 (mono) or 2 (stereo)
    int portCount;
    const zarn_lv2_port* ports;  // in index order
};

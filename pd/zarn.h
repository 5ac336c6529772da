// The Pd object that hosts one processor per channel: its record and entry
// points. The Pd binding (pd/) is the only part of the library that sees
// Pd's header.
#pragma once

#include <m_pd.h>

#include <cstdint>
#include <string>

#include "bypass.h"
#include "channels.h"
#include "registry.h"

struct t_zarn {
    t_object header;
    // What the signal routine reads, together (the channels' own first).
    int32_t activeSetting;     // last "active" value; nonzero: the effect is heard
    Crossfade fade;            // the "active" crossfade, in blocks, for every channel
    zarn_channels channels;    // the processors, one per channel, and the chain's tables
    // The rest.
    PdUI* registry;            // owned; channel 0's controls; null in an inert object
    std::string* displayName;  // owned; class name plus instance name, for errors
    int32_t initRate;          // rate the processors were initialised at; <= 0: not yet the host's
    t_outlet* controlOutlet;   // answers to control messages
};

void* zarn_new(t_symbol* s, int argc, t_atom* argv);
void zarn_free(t_zarn* x);
void zarn_dsp(t_zarn* x, t_signal** sp);
t_int* zarn_perform(t_int* w);
void zarn_any(t_zarn* x, t_symbol* s, int argc, t_atom* argv);

// True when the selector text `selector` names the control at `path`: the
// whole path, or a trailing part of it that starts right after a "/".
bool pathMatches(const char* selector, const char* path);

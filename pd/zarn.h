// The Pd object that hosts one processor: its record and entry points.
// This is the only part of the library that sees Pd's header.
#pragma once

#include <m_pd.h>

#include <cstdint>
#include <string>

#include "bypass.h"
#include "dsp.h"
#include "registry.h"

struct t_zarn {
    t_object header;
    dsp* processor;            // owned; null in an inert object
    void* processorBlock;      // owned; the allocation the processor lives in
    PdUI* registry;            // owned; the processor's controls
    std::string* displayName;  // owned; class name plus instance name, for errors
    int32_t activeSetting;     // last "active" value; nonzero: the effect is heard
    Crossfade fade;            // the "active" crossfade, in blocks
    int32_t initRate;          // rate the processor was initialised at; <= 0: not yet the host's
    int32_t inputCount;        // processor inputs
    int32_t outputCount;       // processor outputs
    t_sample** inputVectors;   // owned table of Pd's input vectors
    t_sample** outputVectors;  // owned table of Pd's output vectors
    float** scratch;           // owned table of owned one-block output buffers
    float** narrowed;          // Pd with 64-bit samples only: owned table of
                               // owned one-block buffers, the inputs as floats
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

// The Pd object that hosts one processor per channel: its record and entry
// points. This and pd/multichannel.h are the only parts of the library that
// see Pd's header.
#pragma once

#include <m_pd.h>

#include <cstdint>
#include <string>

#include "bypass.h"
#include "dsp.h"
#include "registry.h"

// A processor and the allocation it lives in.
struct zarn_processor {
    dsp* processor;
    void* block;
};

// What one build of the signal chain set up for the signal routine: for
// each channel its processor, where it reads its inputs, where compute
// writes its outputs and where those go in Pd's output vectors. All in one
// allocation, the scratch and staged samples included.
struct zarn_chain {
    int32_t channels;        // of every output: the most channels of any signal input
    dsp** processors;        // per channel
    float** inputs;          // channels x inputs: each channel's input blocks, as compute reads them
    float** scratch;         // channels x outputs: the blocks compute writes
    t_sample** outputs;      // channels x outputs: where they go in Pd's output vectors
    // Inputs copied to floats before each block: with 64-bit samples every
    // one (narrowed); an input of no channels, as silence; and, with several
    // channels, an input that an output could overwrite before another
    // channel has read it. Every other input compute reads in Pd's own
    // vector.
    int32_t stagedInputs;
    const t_sample** stageFrom;  // per staged input: Pd's vector, all its channels; null: silence
    float** stageTo;             // per staged input: its copy
    int32_t* stageSamples;       // per staged input: its channels x the block length
};

struct t_zarn {
    t_object header;
    dsp* processor;            // owned; channel 0's, whose fields the registry's zones
                               // point into; null in an inert object
    void* processorBlock;      // owned; the allocation that processor lives in
    zarn_processor* others;    // owned table: channels 1, 2, ...; null while there is none
    int32_t otherCount;        // processors in `others`
    int32_t otherRoom;         // entries in `others`
    PdUI* registry;            // owned; the processor's controls
    std::string* displayName;  // owned; class name plus instance name, for errors
    int32_t activeSetting;     // last "active" value; nonzero: the effect is heard
    Crossfade fade;            // the "active" crossfade, in blocks, for every channel
    int32_t initRate;          // rate the processors were initialised at; <= 0: not yet the host's
    int32_t inputCount;        // processor inputs
    int32_t outputCount;       // processor outputs
    t_sample** outputVectors;  // owned table of Pd's output vectors, each of `channels` channels
    int32_t channels;          // channels of the current chain's outputs
    zarn_chain* chain;         // owned; null: no chain, or it had no memory, and the outputs are silent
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

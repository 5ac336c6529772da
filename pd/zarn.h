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

// An input copied to floats before each block, all its channels.
struct zarn_stage {
    const t_sample* from;  // Pd's vector; null for a signal of no channels, whose copy stays silent
    float* to;             // the copy
    int32_t samples;       // its channels x the block length
};

// A channel past the first: its processor, and where it reads and writes.
struct zarn_voice {
    dsp* processor;
    float** inputs;       // its input blocks, as compute reads them
    float** scratch;      // the blocks compute writes
    t_sample** outputs;   // where they go in Pd's output vectors
};

// What one build of the signal chain set up for the signal routine, in one
// allocation: this record, followed by a voice for each channel past the
// first (chainVoices), then every channel's pointer tables and the staged
// inputs, then the scratch samples and the copies of staged inputs.
struct zarn_chain {
    zarn_stage* stages;     // per staged input
    void* block;            // the allocation, in which this record starts on a cache line
};

inline zarn_voice* chainVoices(const zarn_chain* c) {
    return reinterpret_cast<zarn_voice*>(const_cast<zarn_chain*>(c) + 1);
}

struct t_zarn {
    t_object header;
    // What the signal routine reads, together; first channel 0, which a
    // mono object has alone: with hundreds of objects every cache line the
    // routine touches is one more that the rest of the patch evicts.
    dsp* processor;            // owned; channel 0's, whose fields the registry's zones
                               // point into; null in an inert object
    float** inputs;            // channel 0's input blocks, as compute reads them
    float** scratch;           // the blocks channel 0's compute writes
    t_sample** outputs;        // where they go in Pd's output vectors
    int32_t channels;          // channels of the current chain's outputs
    // Inputs copied to floats before each block (the chain's stages): with
    // 64-bit samples every one (narrowed); an input of no channels, as
    // silence; and, with several channels, an input that an output could
    // overwrite before another channel has read it. Every other input
    // compute reads in Pd's own vector.
    int32_t stagedInputs;
    zarn_chain* chain;         // owned; null: no chain, or it had no memory, and the outputs are silent
    int32_t activeSetting;     // last "active" value; nonzero: the effect is heard
    Crossfade fade;            // the "active" crossfade, in blocks, for every channel
    int32_t inputCount;        // processor inputs
    int32_t outputCount;       // processor outputs
    // The rest.
    t_sample** outputVectors;  // owned table of Pd's output vectors, each of `channels` channels
    void* processorBlock;      // owned; the allocation that processor lives in
    zarn_processor* others;    // owned table: channels 1, 2, ...; null while there is none
    int32_t otherCount;        // processors in `others`
    int32_t otherRoom;         // entries in `others`
    PdUI* registry;            // owned; the processor's controls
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

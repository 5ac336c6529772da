// The channels of a Pd object: a processor per channel, each the effect of
// a mono object that exists while its channel does, and what each channel
// reads and writes in a block. The object builds them for a chain, frees
// them, sets a control on all of them, and runs them in its signal routine.
#pragma once

#include <m_pd.h>

#include <cstddef>
#include <cstdint>

#include "dsp.h"
#include "plugin.h"
#include "registry.h"

// One channel's processor, and where it reads and writes.
struct zarn_channel {
    dsp* processor;
    float** inputs;      // its input blocks, as compute reads them
    float** scratch;     // the blocks compute writes, shared by every channel
    t_sample** outputs;  // where they go in Pd's output vectors
};

// An input copied to floats before each block, all its channels.
struct zarn_stage {
    const t_sample* from;  // Pd's vector; null for a signal of no channels, whose copy stays silent
    float* to;             // the copy
    int32_t samples;       // its channels x the block length
};

// A processor and the allocation it lives in.
struct zarn_processor {
    dsp* processor;
    void* block;
};

struct zarn_channels {
    // What the signal routine reads, together, channel 0 first, which a
    // mono object has alone: with hundreds of objects every cache line the
    // routine touches is one more that the rest of the patch evicts.
    zarn_channel first;          // channel 0; its processor is owned and holds the registry's zones;
                                 // its tables null while there is no chain, and the outputs are silent
    int32_t count;               // channels of the outputs
    int32_t inputCount;          // processor inputs
    int32_t outputCount;         // processor outputs
    // Inputs copied to floats before each block: with 64-bit samples every
    // one (narrowed); an input of no channels, as silence; and, with several
    // channels, an input that an output could overwrite before another
    // channel has read it. Every other input compute reads in Pd's vector.
    int32_t stagedInputs;
    const zarn_channel* later;   // channels 1 .. count - 1
    const zarn_stage* stages;    // per staged input
    // The rest.
    const zarn_plugin_info* plugin;  // the effect every channel's processor is
    bool multichannel;           // Pd has multichannel signals; else every signal is mono
    void* chain;                 // owned allocation of the tables above; null while there is none
    t_sample** outputVectors;    // owned table of Pd's output vectors, each of `count` channels
    void* firstBlock;            // owned; the allocation channel 0's processor lives in
    zarn_processor* others;      // owned table: channels 1, 2, ...; null while there is none
    int32_t otherCount;          // processors in `others`
    int32_t otherRoom;           // entries in `others`
};

// Channel 0's processor, at `rate`, with room for its output vectors;
// false when memory ran out (zarn_channels_free then frees what there is).
bool zarn_channels_create(zarn_channels& c, const zarn_plugin_info& plugin, int32_t rate, bool multichannel);
void zarn_channels_free(zarn_channels& c);

// The channels of the outputs for the inputs `in`: as many as the widest,
// and one at least.
int32_t zarn_channels_wanted(const zarn_channels& c, t_signal** in);

// The chain of `channels` channels of blocks of n samples: the inputs `in`
// (Pd's signals), the outputs in c.outputVectors. The channels there are
// keep their processors; each new one starts fresh at `rate` with the
// controls of `ui` as they are; those past the count go. False when memory
// ran out: then no chain (silence), with every processor kept.
bool zarn_channels_build(zarn_channels& c, t_signal** in, int32_t channels, int n, int32_t rate, const PdUI* ui);

// Sets the control at `zone` (in channel 0's processor) on every channel.
void zarn_channels_set(const zarn_channels& c, float* zone, float value);

// The processor of channel k; null past the processors there are.
dsp* zarn_channels_processor(const zarn_channels& c, int32_t k);

// Where to build a processor of `size` bytes; sets `block` to the
// allocation, to free; null when out of memory. A large processor (one
// that records) is placed a rotating 1 to 64 cache lines into its block,
// the rotation kept per thread, so that objects made on one thread do not
// all start at the same offset in a page.
void* zarn_place_processor(std::size_t size, void*& block);

// Copies every staged input's block, all its channels, to floats.
void zarn_channels_stage(const zarn_channels& c);

// Calls step(processor, inputs, scratch, outputs) for each channel in turn.
// The loop over further channels is a call of its own, so that a mono
// object's signal routine is as short as it can be.
template <typename Step>
__attribute__((noinline)) static void zarn_later_channels(const zarn_channel* later, int32_t count, Step step) {
    for (const zarn_channel* v = later; v < later + (count - 1); ++v)
        step(v->processor, v->inputs, v->scratch, v->outputs);
}

template <typename Step>
static inline void zarn_each_channel(const zarn_channels& c, Step step) {
    step(c.first.processor, c.first.inputs, c.first.scratch, c.first.outputs);
    if (c.count > 1) zarn_later_channels(c.later, c.count, step);
}

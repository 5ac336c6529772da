// The processors of one LV2 plug-in, one per channel: one for a mono
// plug-in, two for a stereo one, which are two mono processors with one
// set of controls. The channel loop sits here, around each effect's own
// compute, never inside an effect.
//
// Tables of signals are channel after channel: channel c's inputs start at
// in[c * inputs], its outputs at out[c * outputs].
#pragma once

#include <cstdlib>

#include "plugin.h"

struct Channels {
    static constexpr int kMost = 2;

    int count = 0;    // channels built
    int inputs = 0;   // signal inputs of each processor
    int outputs = 0;  // signal outputs of each processor
    dsp* processor[kMost] = {};
    void* block[kMost] = {};  // owned: the allocation each processor lives in

    // Builds `channels` processors (1 to kMost); false when memory runs
    // out, with what was built left for `release`.
    bool build(const zarn_plugin_info& info, int channels) {
        if (channels < 1 || channels > kMost) return false;
        for (; count < channels; ++count) {
            if (!(block[count] = std::malloc(info.size))) return false;
            processor[count] = info.construct(block[count]);
        }
        inputs = processor[0]->getNumInputs();
        outputs = processor[0]->getNumOutputs();
        return true;
    }

    void release() {
        for (int c = 0; c < kMost; ++c) {
            if (processor[c]) processor[c]->~dsp();
            std::free(block[c]);
            processor[c] = nullptr;
            block[c] = nullptr;
        }
        count = 0;
    }

    void init(int rate) {
        for (int c = 0; c < count; ++c) processor[c]->init(rate);
    }

    // Written out for the two channels there can be, so that a mono
    // plug-in's run pays one test for the loop.
    void compute(int n, float** in, float** out) {
        static_assert(kMost == 2, "one call per channel");
        processor[0]->compute(n, in, out);
        if (count > 1) processor[1]->compute(n, in + inputs, out + outputs);
    }
};

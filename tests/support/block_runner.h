// Runs a processor over whole signals, split into blocks of given sizes.
#pragma once

#include <algorithm>
#include <vector>

#include "dsp.h"

using Signal = std::vector<float>;

// Feeds `inputs` (all of one length) through `p` in blocks whose sizes
// cycle through `blockSizes`; returns output 0.
inline Signal runBlocks(dsp& p, const std::vector<Signal>& inputs,
                        const std::vector<int>& blockSizes = {64}) {
    const size_t length = inputs.empty() ? 0 : inputs[0].size();
    Signal out(length);
    std::vector<float*> in(inputs.size());
    size_t pos = 0;
    for (size_t b = 0; pos < length; ++b) {
        const int n = int(std::min<size_t>(size_t(blockSizes[b % blockSizes.size()]), length - pos));
        for (size_t k = 0; k < inputs.size(); ++k) in[k] = const_cast<float*>(inputs[k].data()) + pos;
        float* o = out.data() + pos;
        p.compute(n, in.data(), &o);
        pos += size_t(n);
    }
    return out;
}

inline Signal constant(size_t length, float value) { return Signal(length, value); }

// 0, 1, 2, ... : a ramp makes slot mix-ups visible.
inline Signal ramp(size_t length, float start = 0) {
    Signal s(length);
    for (size_t i = 0; i < length; ++i) s[i] = start + float(i);
    return s;
}

// Block helpers for the effects' fast paths, which handle whole runs of
// samples at once where a per-sample algorithm allows it.
#pragma once

#include <cstring>

// How many samples from `in` on (count >= 1) hold the same value as the
// first: the stretch over which a length or period signal stands still.
inline int steadyStretch(const float* in, int count) {
    if (std::memcmp(in, in + 1, sizeof(float) * static_cast<size_t>(count - 1)) == 0) return count;
    int n = 1;
    while (n < count && in[n] == in[0]) ++n;
    return n;
}

// Copies `count` samples; an output that is the input already holds them.
inline void copySamples(float* out, const float* in, int count) {
    if (out != in && count > 0) std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
}

// out[j] = from[-j] for j < count: a run of slots read backwards. Written in
// groups of four so that the compiler can move each group as one vector.
inline void copyBackwards(float* out, const float* from, int count) {
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        const float a = from[-j], b = from[-j - 1], c = from[-j - 2], d = from[-j - 3];
        out[j] = a;
        out[j + 1] = b;
        out[j + 2] = c;
        out[j + 3] = d;
    }
    for (; j < count; ++j) out[j] = from[-j];
}

// Sets `count` samples to `value`, in groups of four like copyBackwards.
inline void fillSamples(float* out, float value, int count) {
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        out[j] = value;
        out[j + 1] = value;
        out[j + 2] = value;
        out[j + 3] = value;
    }
    for (; j < count; ++j) out[j] = value;
}

// Block helpers for the effects' fast paths, which handle whole runs of
// samples at once where a per-sample algorithm allows it, and for the
// frame's signal routine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sizes.h"

#if defined(__wasm_simd128__) && !defined(ZARN_NO_SIMD)
#include <wasm_simd128.h>
#endif

// How many samples from `in` on (count >= 1) hold the same value as the
// first: the stretch over which a length or period signal stands still.
inline int steadyStretch(const float* in, int count) {
    if (std::memcmp(in, in + 1, sizeof(float) * static_cast<size_t>(count - 1)) == 0) return count;
    int n = 1;
    while (n < count && in[n] == in[0]) ++n;
    return n;
}

// Copies `count` samples; an output that is the input already holds them.
// Any sample type: the frame copies Pd's samples too.
template <typename Sample>
inline void copySamples(Sample* out, const Sample* in, int count) {
    if (out != in && count > 0) std::memmove(out, in, sizeof(Sample) * static_cast<size_t>(count));
}

// out[j] = from[-j] for j < count: a run of slots read backwards. Written in
// groups of four so that the compiler can move each group as one vector;
// for WebAssembly, where it moves them one by one, the vector is spelt out.
inline void copyBackwards(float* out, const float* from, int count) {
    int j = 0;
#if defined(__wasm_simd128__) && !defined(ZARN_NO_SIMD)
    for (; j + 4 <= count; j += 4) {
        const v128_t group = wasm_v128_load(from - j - 3);
        wasm_v128_store(out + j, wasm_i32x4_shuffle(group, group, 3, 2, 1, 0));
    }
#endif
    for (; j + 4 <= count; j += 4) {
        const float a = from[-j], b = from[-j - 1], c = from[-j - 2], d = from[-j - 3];
        out[j] = a;
        out[j + 1] = b;
        out[j + 2] = c;
        out[j + 3] = d;
    }
    for (; j < count; ++j) out[j] = from[-j];
}

// Sets `count` samples to `value`: in groups of four, which the compiler
// writes as one vector each (spelt out for WebAssembly, where it does
// not), the last group flush with the end. Always inlined: for a run of a
// few samples a call costs more than the stores.
__attribute__((always_inline)) inline void fillSamples(float* out, float value, int count) {
    if (count < 4) {
        for (int j = 0; j < count; ++j) out[j] = value;
        return;
    }
    for (int j = 0;; j += 4) {
        const int at = std::min(j, count - 4);
#if defined(__wasm_simd128__) && !defined(ZARN_NO_SIMD)
        wasm_v128_store(out + at, wasm_f32x4_splat(value));
#else
        out[at] = value;
        out[at + 1] = value;
        out[at + 2] = value;
        out[at + 3] = value;
#endif
        if (at == count - 4) return;
    }
}

// Asks for the cache lines of the 64 slots of a recording from
// `first` on (wrapping at its end): what the next block of Pd's usual 64
// samples will touch. Between two blocks of one object the rest of the
// patch runs and pushes a recording out of the cache; asked for now, the
// lines are back by the time they are needed. Always inlined: GCC takes a
// function of nothing but prefetches for one without effect and drops
// calls to it, as it drops a loop of nothing but prefetches.
__attribute__((always_inline)) inline void prefetchBlock(const float* buffer, uint32_t first) {
    constexpr uint32_t kLine = 16;  // floats per 64-byte line
    __builtin_prefetch(buffer + (first & kSlotMask), 1);
    __builtin_prefetch(buffer + ((first + kLine) & kSlotMask), 1);
    __builtin_prefetch(buffer + ((first + 2 * kLine) & kSlotMask), 1);
    __builtin_prefetch(buffer + ((first + 3 * kLine) & kSlotMask), 1);
    __builtin_prefetch(buffer + ((first + 4 * kLine) & kSlotMask), 1);
}

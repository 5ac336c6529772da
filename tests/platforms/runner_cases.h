// The runner's cases (runner.cpp): what a case is, the signals it feeds,
// and how an effect's own cases, in cases/<effect>.cpp, join the runner.
//
// Every input signal is made with integer arithmetic and single IEEE
// operations only, so that every build of the runner feeds identical
// samples.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "float_bits.h"

namespace runner {

// ----------------------------------------------------------------- signals

using Source = std::function<float(long i)>;

inline float ramp(long i) { return float(i); }
inline float tenths(long i) { return float(i % 1000) * 0.1f; }
inline float one(long) { return 1.0f; }
inline float falling(long i) { return 3.0f - float(i) * 1e-3f; }
// Noise in -1..1 from an integer hash of the sample index.
inline float noise(long i) {
    uint32_t h = uint32_t(i) * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return float(int32_t(h) >> 8) * (1.0f / 8388608.0f);
}
// Subnormals (flushed by FTZ and DAZ) among small normal values.
inline float tiny(long i) {
    static const float v[] = {1e-39f, -1e-3f, 2.5e-38f, -3e-40f, 1e-3f, 0.1f, -0.0f};
    return v[i % 7];
}
// Holds each value of `v` for `hold` samples, cycling.
template <size_t N>
float cycle(const float (&v)[N], long i, long hold) { return v[(i / hold) % long(N)]; }

// Infinities and NaN, whose products and sums make new NaNs (0 * inf,
// inf - inf): their bits are where x86 and ARM differ.
inline float nonFinite(long i) {
    static const float v[] = {kInf, -kInf, kNaN, 1.0f, -0.0f, 0.5f};
    return v[i % 6];
}
// Lengths and periods in samples: sweeping with fractions; short ones,
// fractional and negative among them.
inline float lengthSweep(long i) { return 10.0f + float(i % 5000) * 0.37f; }
inline float periodShort(long i) {
    static const float v[] = {4.0f, 1.0f, 2.5f, -7.0f, 3.0f, 17.3f, 37.9f};
    return cycle(v, i, 300);
}

// ------------------------------------------------------------------- cases

struct Arg {
    const char* symbol;  // null for a float
    float value;
};
inline Arg f(float v) { return {nullptr, v}; }
inline Arg s(const char* text) { return {text, 0}; }

// Before block `block`: a message to the main inlet, or (isChain) a new
// build of the signal chain with args {block length, rate}, and with
// `channels`, the channel count of each input in turn (the last for any
// more), multichannel signals as Pd 0.54 and later pass them.
struct Event {
    int block;
    std::string selector;
    std::vector<Arg> args;
    bool isChain = false;
    std::vector<int> channels = {};
};
inline Event chain(int block, int length, float rate, std::vector<int> channels = {}) {
    return {block, "", {f(float(length)), f(rate)}, true, channels};
}

struct Case {
    std::string name;
    std::vector<Arg> creation;
    std::vector<Event> events;
    int blocks;                  // audio ticks
    std::vector<Source> inputs;  // per signal input, the last for any more; empty: the usual inputs
    bool sharedOutput;           // output vector in the last input's memory, as Pd may do
};

// ------------------------------------------------------------ registration

using CaseList = std::vector<Case> (*)();

// Files an effect's own cases under its name; returns true. Called before
// main by each case file's ZARN_RUNNER_CASES.
bool addEffectCases(const char* effect, CaseList cases);
// The cases filed under `effect`, or null.
CaseList effectCases(const std::string& effect);

}  // namespace runner

// An effect's own cases, with inputs chosen for its arithmetic, in
// tests/platforms/cases/<effect>.cpp:
//
//     ZARN_RUNNER_CASES(gl_name) {
//         return {{"case name", {creation args}, {events}, blocks, {inputs}, false}, ...};
//     }
#define ZARN_RUNNER_CASES(effect)                                                       \
    static std::vector<runner::Case> effect##_cases();                                  \
    [[maybe_unused]] static const bool effect##_filed =                                 \
        runner::addEffectCases(#effect, effect##_cases);                                \
    static std::vector<runner::Case> effect##_cases()

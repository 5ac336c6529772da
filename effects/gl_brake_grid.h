// Braking on the float grids: the brake's two recursions stepped with one
// double addition per value and sample, for gl_brake.cpp alone.
//
// Braking with "trig" 1, each sample forms the ramp R = ramp + K and the
// read position P = (1 - R) + pos in double from the stored floats and
// rounds both to float for the next sample: a conversion to double, an
// addition and a conversion back on the chain from one sample to the next,
// twice. Here each value is kept as a double that one addition rounds
// straight to the float grid, so the chain is one addition per value.
// What that saves a braking gl_brake~, against the plain step alone, in
// real Pd and in Google Benchmark: bench/RESULTS.md, "Fast paths".
//
// Why one addition rounds to the float grid. A positive normal float x in
// the binade [2^e, 2^(e+1)) is a whole multiple of the binade's spacing
// u = 2^(e-23). Kept as c + x with the offset c = 1.5 * 2^52 * u, it lies
// in [2^52 u, 2^53 u), where the doubles are exactly u apart: c + x is
// exact, and adding an increment d rounds the sum to a whole multiple of u,
// that is to the float grid, to the nearest and ties to even. As c is an
// even multiple of u, even means the same for that double as for the float
// it stands for. So (c + x + d) - c, an exact subtraction, is x + d rounded
// once to float.
//
// When it hands over to the plain step. The plain step rounds twice, x + d
// to double and that to float, and the two results can differ
//  - where x + d leaves the binade: above its top, 2^24 u, the floats lie
//    2u apart. Both values only rise here (K >= 0, and the rate 1 - R > 0
//    as R stays below 1), so a run stops a sample short of the top, and
//    starts only from values that have a binade (FLT_MIN or more);
//  - where the double sum lies exactly halfway between two floats: the
//    rounding to double may have made that tie, and the rounding to float
//    then breaks it to even where the exact sum was nearer the other
//    neighbour; so a sample whose plain sum is a tie is left to the plain
//    step.
// Within one binade the ramp adds the same K to values on the same grid at
// every sample, so its sums fall alike: the first step's tie check stands
// for all, and how many steps stay below the top is known ahead. The
// position's increment changes at every sample; its ties are checked per
// sample.
//
// Many samples at once. Within the binades, the ramp before sample j is
// ramp + j * rise, exactly; and the position's increment 1 - R, rounded to
// the position's grid, is the same wherever on the grid the position
// stands (but at a tie, which the check above finds): so the positions are
// the running sum of increments that are all formed at once, and that sum
// is exact. With two or four doubles to a register (gl_brake_lanes.h), the
// samples go through side by side, and only the running sum is left on the
// chain (bench/RESULTS.md, "Braking in stretches").
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gl_brake_lanes.h"
#include "sizes.h"

// The spacing of the floats in the binade of a normal float x > 0.
inline double floatSpacing(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint64_t biased = (bits >> 23) & 0xFF;           // 2^(biased - 127) <= x
    const uint64_t spacing = (biased - 150 + 1023) << 52;  // 2^(biased - 127 - 23)
    double result;
    std::memcpy(&result, &spacing, sizeof result);
    return result;
}

// A float kept on its grid: its value plus the offset of its binade.
struct OnGrid {
    double offset, top, half;
    double shifted;  // value + offset

    explicit OnGrid(float value) {
        const double spacing = floatSpacing(value);
        offset = 6755399441055744.0 * spacing;  // 1.5 * 2^52 spacings
        top = 16777216.0 * spacing;             // 2^24 spacings: the binade's top
        half = 0.5 * spacing;
        shifted = offset + value;  // exact
    }
    double value() const { return shifted - offset; }  // exact
    // Whether the plain step's double `sum` lies halfway between the two
    // floats around it, rounded to `next` on the grid.
    bool tie(double sum, double next) const { return std::fabs(sum - next) == half; }
};

// Where a braking run records and reads: the recording, the record count
// (write slot plus 1), and the run's audio in and out.
struct Tape {
    float* buffer;
    int32_t recorded;
    const float* in;
    float* out;
};

#ifdef ZARN_BRAKE_PAIRS
namespace brake_pairs {
#include "gl_brake_stretch.h"
}  // namespace brake_pairs
#ifdef ZARN_BRAKE_QUADS
#pragma GCC push_options
#pragma GCC target("avx2")
namespace brake_quads {
#include "gl_brake_stretch.h"
}  // namespace brake_quads
#pragma GCC pop_options
#endif

// Braking in stretches with the widest lanes the processor has.
inline int inStretches(OnGrid& rampGrid, OnGrid& posGrid, double K, double rise, int n, Tape& tape) {
#ifdef ZARN_BRAKE_QUADS
    if (__builtin_cpu_supports("avx2")) return brake_quads::inStretches(rampGrid, posGrid, K, rise, n, tape);
#endif
    return brake_pairs::inStretches(rampGrid, posGrid, K, rise, n, tape);
}
#endif

// Braking with "trig" 1, the ramp below 1 (so never held at 1) and the
// read position inside the recording: steps the ramp and the position from
// `ramp` and `pos` on, for at most `count` samples, while the grids agree
// with the plain step; where lanes of doubles are at hand, in stretches
// that `tape` records and reads (inStretches), else one by one: for each
// sample j it calls sample(j, P, stored), with the read position unrounded
// and as stored (a float, held in a double), for the sample's record and
// read. Returns how many samples it stepped; `ramp` and `pos` are then the
// values after the last of them.
template <typename Sample>
int stepOnGrids(float& ramp, float& pos, double K, int count, Sample sample, [[maybe_unused]] Tape& tape) {
    if (!(ramp >= FLT_MIN && ramp < 1.0f && pos >= FLT_MIN)) return 0;
    OnGrid rampGrid(ramp), posGrid(pos);
    // The ramp's rise, the same at every step within its binade.
    const double R0 = double(ramp) + K;
    const double rise = double(float(R0)) - double(ramp);
    if (!(R0 < rampGrid.top) || rampGrid.tie(R0, double(float(R0)))) return 0;
    const double rampRoom = rise > 0 ? (rampGrid.top - R0) / rise - 1.0 : double(count);
    // With R below 1 the rate 1 - R is positive and at most 1: the position
    // rises by at most a slot per sample.
    const double posRoom = posGrid.top - double(pos) - 2.0;
    // Both with a sample to spare.
    const int n = int(std::max(0.0, std::min({double(count), rampRoom, posRoom})));
    int j = 0;
#ifdef ZARN_BRAKE_PAIRS
    j = inStretches(rampGrid, posGrid, K, rise, n, tape);
#endif
    for (; j < n; ++j) {
        const double R = rampGrid.value() + K;
        const double rate = 1.0 - R;
        const double P = rate + posGrid.value();
        const double stored = (posGrid.shifted + rate) - posGrid.offset;
        if (posGrid.tie(P, stored)) break;
        rampGrid.shifted += K;
        posGrid.shifted += rate;
        sample(j, P, stored);
    }
    ramp = float(rampGrid.value());
    pos = float(posGrid.value());
    return j;
}

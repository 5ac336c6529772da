// What the plain per-sample transcriptions of the effect algorithms share.
// Each effect's transcription is tests/reference/<effect>.h, kept apart
// from its shipped processor so that the differential test can hold every
// later optimisation of that processor to the same output, bit for bit.
//
// Deliberately naive: every step is written out for every sample, the state
// lives in the fields (no locals carried across samples), sums and products
// are formed in double and rounded to float only where a value is stored.
//
// Where an algorithm leaves the result open (a conversion without an int32
// truncation, a "trig" or length outside the range it is written for, a
// read position outside the buffer), the library makes a choice of its
// own; each is stated once, the shared ones below and an effect's own in
// its transcription's file, and the transcriptions use them only where the
// algorithm itself has no answer. So every input a patch can send has one
// expected output. A buffer slot outside the buffer still throws: a
// transcription that strayed there fails the test.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace reference {

// The library's own choices that several effects share.

// Truncation toward zero; a value without an int32 truncation (NaN, the
// infinities, beyond the range) converts to INT32_MIN, as the x86
// truncating conversion gives it.
inline int32_t trunc32(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}

// Whether "trig" switches an effect's mode on: its truncation is not 0. So
// NaN and the infinities count as on.
inline bool switchedOn(float trig) { return trunc32(trig) != 0; }

// "trig" as a factor in the recursions of the recording effects: held to
// 0..1, NaN as 0. A factor above 1 or below 0 would drive their write slots
// out of the buffer.
inline double heldTrig(float trig) {
    if (std::isnan(trig) || trig < 0.0f) return 0.0;
    return trig > 1.0f ? 1.0 : double(trig);
}

// A length or period in whole samples carried by a signal: below
// `shortest` it is `shortest` (as the algorithms say), and so is NaN; from
// 2^31 on, +inf included, it is INT32_MAX.
inline int32_t wholeSamples(float x, int32_t shortest) {
    if (std::isnan(x) || x < float(shortest)) return shortest;
    return x >= 2147483648.0f ? INT32_MAX : static_cast<int32_t>(x);
}

// A recording of 65536 slots, read and written with at().
using History = std::array<float, 65536>;

}  // namespace reference

// Float-to-int conversion with a defined result for every input.
//
// A bare cast of NaN, an infinity or a value outside the int32 range is
// undefined behaviour in C++. Here those give INT32_MIN, the value the x86
// truncating conversion produces, so every build agrees bit for bit; all
// other values truncate toward zero as a cast would.
#pragma once

#include <cstdint>

inline int32_t truncToInt(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}

// The same with 64 bits, for differences of a 32-bit counter and a float
// that can leave the int32 range; NaN, infinities and values beyond the
// int64 range give INT64_MIN.
inline int64_t truncToInt64(double x) {
    if (x > -9223372036854777856.0 && x < 9223372036854775808.0) return static_cast<int64_t>(x);
    return INT64_MIN;
}

// A length or period in whole samples carried by a signal: below
// `shortest` (NaN included) it is `shortest`, above the int32 range
// INT32_MAX, otherwise truncated toward zero. Always positive for a
// positive `shortest`, so it is safe as the divisor of a remainder.
inline int32_t periodOf(float samples, int32_t shortest) {
    if (!(samples >= float(shortest))) return shortest;
    if (samples >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(samples);
}

// "trig" as the recursions of the recording effects use it: held to 0..1,
// since a larger or negative factor drives their write slots out of the
// buffer; NaN counts as off. Within 0..1 (-0 included) it is the value itself.
inline double unitTrig(float trig) {
    return trig > 1.0f ? 1.0 : (trig >= 0.0f ? double(trig) : 0.0);
}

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

// Edge values and bit patterns of floats, for the tests' comparisons: two
// floats are the same output only when every bit agrees, signed zeros and
// NaN payloads included.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

inline uint32_t bitsOf(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline float fromBits(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

inline bool sameBits(float a, float b) { return bitsOf(a) == bitsOf(b); }

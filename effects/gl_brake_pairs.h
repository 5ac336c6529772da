// Two doubles side by side, for the braking run of gl_brake_grid.h: SSE2
// on x86-64, NEON on arm64. Each operation rounds every lane exactly as the
// scalar one does, so the lanes give the plain step's bits. Elsewhere
// (armv7's NEON has no doubles), and in builds with ZARN_NO_SIMD, there are
// no pairs and ZARN_BRAKE_PAIRS stays undefined: the run steps sample by
// sample.
#pragma once

#include <cstdint>

#if !defined(ZARN_NO_SIMD) && defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define ZARN_BRAKE_PAIRS 1

namespace brake_pairs {

using Pair = __m128d;
using Mask = __m128d;

inline Pair pairOf(double lo, double hi) { return _mm_set_pd(hi, lo); }
inline Pair splat(double x) { return _mm_set1_pd(x); }
inline Pair load(const double* from) { return _mm_loadu_pd(from); }
inline void store(double* to, Pair x) { _mm_storeu_pd(to, x); }
inline double low(Pair x) { return _mm_cvtsd_f64(x); }
inline double high(Pair x) { return _mm_cvtsd_f64(_mm_unpackhi_pd(x, x)); }
inline Pair add(Pair a, Pair b) { return _mm_add_pd(a, b); }
inline Pair sub(Pair a, Pair b) { return _mm_sub_pd(a, b); }
inline Pair mul(Pair a, Pair b) { return _mm_mul_pd(a, b); }
inline Pair absolute(Pair x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }
// {a.lo, a.lo + a.hi}: the lo lane gains + 0, which changes no value >= 0.
inline Pair runningSum(Pair a) { return _mm_add_pd(a, _mm_castsi128_pd(_mm_slli_si128(_mm_castpd_si128(a), 8))); }
inline Pair highBoth(Pair x) { return _mm_unpackhi_pd(x, x); }
inline Pair highThenLow(Pair a, Pair b) { return _mm_shuffle_pd(a, b, 1); }  // {a.hi, b.lo}
inline Mask none() { return _mm_setzero_pd(); }
inline Mask equal(Pair a, Pair b) { return _mm_cmpeq_pd(a, b); }
inline Mask either(Mask a, Mask b) { return _mm_or_pd(a, b); }
inline bool any(Mask m) { return _mm_movemask_pd(m) != 0; }

// Both lanes truncated toward zero (each within int32): as doubles, and
// as ints.
inline Pair truncated(Pair x) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(x)); }
inline int64_t truncatedLow(Pair x) { return _mm_cvttsd_si64(x); }
inline int64_t truncatedHigh(Pair x) { return _mm_cvttsd_si64(_mm_unpackhi_pd(x, x)); }
// Both lanes rounded to floats, to out[0] and out[1].
inline void storeFloats(float* out, Pair x) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(x)));
}

}  // namespace brake_pairs

#elif !defined(ZARN_NO_SIMD) && defined(__aarch64__)
#include <arm_neon.h>
#define ZARN_BRAKE_PAIRS 1

namespace brake_pairs {

using Pair = float64x2_t;
using Mask = uint64x2_t;

inline Pair pairOf(double lo, double hi) { return vcombine_f64(vdup_n_f64(lo), vdup_n_f64(hi)); }
inline Pair splat(double x) { return vdupq_n_f64(x); }
inline Pair load(const double* from) { return vld1q_f64(from); }
inline void store(double* to, Pair x) { vst1q_f64(to, x); }
inline double low(Pair x) { return vgetq_lane_f64(x, 0); }
inline double high(Pair x) { return vgetq_lane_f64(x, 1); }
inline Pair add(Pair a, Pair b) { return vaddq_f64(a, b); }
inline Pair sub(Pair a, Pair b) { return vsubq_f64(a, b); }
inline Pair mul(Pair a, Pair b) { return vmulq_f64(a, b); }
inline Pair absolute(Pair x) { return vabsq_f64(x); }
inline Pair runningSum(Pair a) { return vaddq_f64(a, vextq_f64(vdupq_n_f64(0.0), a, 1)); }  // as above
inline Pair highBoth(Pair x) { return vdupq_laneq_f64(x, 1); }
inline Pair highThenLow(Pair a, Pair b) { return vextq_f64(a, b, 1); }
inline Mask none() { return vdupq_n_u64(0); }
inline Mask equal(Pair a, Pair b) { return vceqq_f64(a, b); }
inline Mask either(Mask a, Mask b) { return vorrq_u64(a, b); }
inline bool any(Mask m) { return (vgetq_lane_u64(m, 0) | vgetq_lane_u64(m, 1)) != 0; }

inline Pair truncated(Pair x) { return vrndq_f64(x); }
inline int64_t truncatedLow(Pair x) { return vcvtd_s64_f64(vgetq_lane_f64(x, 0)); }
inline int64_t truncatedHigh(Pair x) { return vcvtd_s64_f64(vgetq_lane_f64(x, 1)); }
inline void storeFloats(float* out, Pair x) { vst1_f32(out, vcvt_f32_f64(x)); }

}  // namespace brake_pairs

#endif

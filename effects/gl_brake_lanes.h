// Doubles side by side, for the braking stretches of gl_brake_grid.h: two
// to a register with SSE2 on x86-64 (brake_pairs), four with AVX2 where the
// processor has it (brake_quads, compiled for AVX2 alone and chosen at run
// time), two with NEON on arm64. Each operation rounds every lane exactly
// as the scalar one does, so the lanes give the plain step's bits.
// Elsewhere (armv7's NEON has no doubles), and in builds with
// ZARN_NO_SIMD, there are no lanes and ZARN_BRAKE_PAIRS stays undefined:
// the samples go one by one. ZARN_NO_AVX2 leaves the quads out, so that
// the tests can run the pairs on a machine that has AVX2.
//
// Each set of lanes offers, for a register V of kLanes doubles:
// lanesFrom(x, step) = {x, x + step, ...}; splat, load, store, add, sub,
// mul, absolute; last(v), its last lane; runningSum(v), the sums of its
// first 1, 2, ... lanes; lastAll(v), its last lane in every lane;
// shiftedIn(a, b) = {a's last lane, b's lanes but its last}; masks by
// equal, either, any; and mixAt, the interpolation of a read.
#pragma once

#include <cstdint>

#if !defined(ZARN_NO_SIMD) && defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#define ZARN_BRAKE_PAIRS 1
#if !defined(ZARN_NO_AVX2) && defined(__GNUC__) && !defined(__clang__)
#define ZARN_BRAKE_QUADS 1
#endif

namespace brake_pairs {

constexpr int kLanes = 2;
using V = __m128d;
using Mask = __m128d;

inline V lanesFrom(double x, double step) { return _mm_set_pd(x + step, x); }
inline V splat(double x) { return _mm_set1_pd(x); }
inline V load(const double* from) { return _mm_loadu_pd(from); }
inline void store(double* to, V x) { _mm_storeu_pd(to, x); }
inline double last(V x) { return _mm_cvtsd_f64(_mm_unpackhi_pd(x, x)); }
inline V add(V a, V b) { return _mm_add_pd(a, b); }
inline V sub(V a, V b) { return _mm_sub_pd(a, b); }
inline V mul(V a, V b) { return _mm_mul_pd(a, b); }
inline V absolute(V x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }
// The first lane gains + 0, which changes no value >= 0.
inline V runningSum(V a) { return _mm_add_pd(a, _mm_castsi128_pd(_mm_slli_si128(_mm_castpd_si128(a), 8))); }
inline V lastAll(V x) { return _mm_unpackhi_pd(x, x); }
inline V shiftedIn(V a, V b) { return _mm_shuffle_pd(a, b, 1); }
inline Mask none() { return _mm_setzero_pd(); }
inline Mask equal(V a, V b) { return _mm_cmpeq_pd(a, b); }
inline Mask either(Mask a, Mask b) { return _mm_or_pd(a, b); }
inline bool any(Mask m) { return _mm_movemask_pd(m) != 0; }

// The reads of gl_brake's interpolation, inside the recording: from slots
// trunc(P) and trunc(1 + stored), to[0] and to[1].
inline void mixAt(const float* tape, V P, V stored, float* to) {
    const V one = splat(1.0);
    const V lowerSlot = _mm_cvtepi32_pd(_mm_cvttpd_epi32(P)), upper = add(one, stored);
    const V above = _mm_set_pd(tape[_mm_cvttsd_si64(lastAll(upper))], tape[_mm_cvttsd_si64(upper)]);
    const V below = _mm_set_pd(tape[_mm_cvttsd_si64(lastAll(P))], tape[_mm_cvttsd_si64(P)]);
    const V mixed = add(mul(above, sub(stored, lowerSlot)), mul(below, sub(add(lowerSlot, one), stored)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_castps_si128(_mm_cvtpd_ps(mixed)));
}

}  // namespace brake_pairs

#ifdef ZARN_BRAKE_QUADS
#pragma GCC push_options
#pragma GCC target("avx2")
namespace brake_quads {

constexpr int kLanes = 4;
using V = __m256d;
using Mask = __m256d;

inline V lanesFrom(double x, double step) { return _mm256_set_pd(x + 3 * step, x + 2 * step, x + step, x); }
inline V splat(double x) { return _mm256_set1_pd(x); }
inline V load(const double* from) { return _mm256_loadu_pd(from); }
inline void store(double* to, V x) { _mm256_storeu_pd(to, x); }
inline V lastAll(V x) { return _mm256_permute4x64_pd(x, 0xFF); }
inline double last(V x) { return _mm256_cvtsd_f64(lastAll(x)); }
inline V add(V a, V b) { return _mm256_add_pd(a, b); }
inline V sub(V a, V b) { return _mm256_sub_pd(a, b); }
inline V mul(V a, V b) { return _mm256_mul_pd(a, b); }
inline V absolute(V x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
// Within each half, then the first half's sum added to the second.
inline V runningSum(V a) {
    const V halves = add(a, _mm256_castsi256_pd(_mm256_slli_si256(_mm256_castpd_si256(a), 8)));
    return add(halves, _mm256_blend_pd(_mm256_setzero_pd(), _mm256_permute4x64_pd(halves, 0x55), 0xC));
}
inline V shiftedIn(V a, V b) { return _mm256_blend_pd(_mm256_permute4x64_pd(b, 0x90), lastAll(a), 0x1); }
inline Mask none() { return _mm256_setzero_pd(); }
inline Mask equal(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
inline Mask either(Mask a, Mask b) { return _mm256_or_pd(a, b); }
inline bool any(Mask m) { return _mm256_movemask_pd(m) != 0; }

// The four lanes' slots lie within the eight from the first lane's lower
// slot on: the position gains less than a slot a sample, so the lower
// slots rise by at most 3 across the lanes and the upper ones lie at most 2
// above them, 5 above the first. So one load of those eight (which
// recordAndRead keeps inside the recording's memory) and a permutation of
// it take the place of two gathers.
inline __m128 slotsOf(__m256 window, __m128i slots, __m128i first) {
    const __m256i within = _mm256_castsi128_si256(_mm_sub_epi32(slots, first));  // upper half unused
    return _mm256_castps256_ps128(_mm256_permutevar8x32_ps(window, within));
}

inline void mixAt(const float* tape, V P, V stored, float* to) {
    const V one = splat(1.0);
    const __m128i lower = _mm256_cvttpd_epi32(P);
    const V lowerSlot = _mm256_cvtepi32_pd(lower);
    const int32_t first = _mm_cvtsi128_si32(lower);
    const __m256 window = _mm256_loadu_ps(tape + first);
    const __m128i firstAll = _mm_set1_epi32(first);
    const V above = _mm256_cvtps_pd(slotsOf(window, _mm256_cvttpd_epi32(add(one, stored)), firstAll));
    const V below = _mm256_cvtps_pd(slotsOf(window, lower, firstAll));
    const V mixed = add(mul(above, sub(stored, lowerSlot)), mul(below, sub(add(lowerSlot, one), stored)));
    _mm_storeu_ps(to, _mm256_cvtpd_ps(mixed));
}

}  // namespace brake_quads
#pragma GCC pop_options
#endif

#elif !defined(ZARN_NO_SIMD) && defined(__aarch64__)
#include <arm_neon.h>
#define ZARN_BRAKE_PAIRS 1

namespace brake_pairs {

constexpr int kLanes = 2;
using V = float64x2_t;
using Mask = uint64x2_t;

inline V lanesFrom(double x, double step) { return vcombine_f64(vdup_n_f64(x), vdup_n_f64(x + step)); }
inline V splat(double x) { return vdupq_n_f64(x); }
inline V load(const double* from) { return vld1q_f64(from); }
inline void store(double* to, V x) { vst1q_f64(to, x); }
inline double last(V x) { return vgetq_lane_f64(x, 1); }
inline V add(V a, V b) { return vaddq_f64(a, b); }
inline V sub(V a, V b) { return vsubq_f64(a, b); }
inline V mul(V a, V b) { return vmulq_f64(a, b); }
inline V absolute(V x) { return vabsq_f64(x); }
inline V runningSum(V a) { return vaddq_f64(a, vextq_f64(vdupq_n_f64(0.0), a, 1)); }  // as on x86-64
inline V lastAll(V x) { return vdupq_laneq_f64(x, 1); }
inline V shiftedIn(V a, V b) { return vextq_f64(a, b, 1); }
inline Mask none() { return vdupq_n_u64(0); }
inline Mask equal(V a, V b) { return vceqq_f64(a, b); }
inline Mask either(Mask a, Mask b) { return vorrq_u64(a, b); }
inline bool any(Mask m) { return (vgetq_lane_u64(m, 0) | vgetq_lane_u64(m, 1)) != 0; }

inline void mixAt(const float* tape, V P, V stored, float* to) {
    const V one = splat(1.0);
    const V lowerSlot = vrndq_f64(P), upper = add(one, stored);
    const V above = vcombine_f64(vdup_n_f64(tape[vcvtd_s64_f64(vgetq_lane_f64(upper, 0))]),
                                 vdup_n_f64(tape[vcvtd_s64_f64(vgetq_lane_f64(upper, 1))]));
    const V below = vcombine_f64(vdup_n_f64(tape[vcvtd_s64_f64(vgetq_lane_f64(P, 0))]),
                                 vdup_n_f64(tape[vcvtd_s64_f64(vgetq_lane_f64(P, 1))]));
    const V mixed = add(mul(above, sub(stored, lowerSlot)), mul(below, sub(add(lowerSlot, one), stored)));
    vst1_f32(to, vcvt_f32_f64(mixed));
}

}  // namespace brake_pairs

#endif

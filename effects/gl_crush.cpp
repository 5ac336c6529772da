#include "gl_crush.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// The quantisation of four holds at once is written for SSE2, the x86-64
// baseline, and for WebAssembly's vectors; other machines, and builds with
// ZARN_NO_SIMD (which the tests use to run the plain code on x86-64 too),
// quantise one value at a time.
#if defined(__SSE2__) && !defined(ZARN_NO_SIMD)
#define ZARN_CRUSH_SSE2 1
#include <emmintrin.h>
#elif defined(__wasm_simd128__) && !defined(ZARN_NO_SIMD)
#define ZARN_CRUSH_WASM_SIMD 1
#include <wasm_simd128.h>
#endif

#include "convert.h"
#include "plugin.h"
#include "runs.h"

void gl_crush::instanceInit(int sampleRate) {
    samplingRate = sampleRate;
    holdCount = holdCountPrev = 0;
    holdPhase = holdPhasePrev = 0;
    held = heldPrev = 0;
    trig = 0;
}

void gl_crush::buildUserInterface(UI* ui) {
    ui->openVerticalBox("gl_crush");
    ui->addCheckButton("trig", &trig);
    ui->closeBox();
}

namespace {

// The quantisation step from input 1: at least 0.001, which also covers
// NaN; +inf counts as the largest float so that a zero multiple stays 0.
float stepOf(float x) {
    if (!(x >= 0.001f)) return 0.001f;
    return x > FLT_MAX ? FLT_MAX : x;
}

// `value` cut toward zero to a whole number of steps, the quotient formed
// in double. A quotient beyond the int32 range means a step finer than the
// value's own precision, so the value is already on the grid; that keeps
// infinities too.
float quantize(float value, float step) {
    const double q = double(value) / double(step);
    if (!(std::fabs(q) < 2147483648.0)) return value;
    return float(double(step) * truncToInt(q));
}

// The values a sample hands to the next: the Prev fields, kept in locals.
struct Carried {
    int32_t counted;  // count within the hold period, 1..n
    int32_t phase;    // position within the hold period
    float held;       // the audio value being held
};

// "trig" as one block uses it.
struct Mode {
    bool crushing;  // the output is the held value, quantised
};

// One sample, for any inputs: the plain algorithm. The fast paths below do
// the same work for whole holds at once.
inline float crushSample(Carried& s, const Mode& m, float x0, float x1, float x2) {
    // Move one sample on within the hold period.
    const int32_t r = s.counted % periodOf(x0, 2);
    const bool take = s.phase == 0 && r > 0;
    s.counted = r + 1;
    s.phase = r;
    // Take the audio at the second sample of each period, hold it otherwise.
    if (take) s.held = x2;
    return m.crushing ? quantize(s.held, stepOf(x1)) : x2;
}

// The position within a hold period of `period` samples that follows the
// count `counted`: its remainder, without a division in the usual cases.
int32_t positionAfter(int32_t counted, int32_t period) {
    if (counted >= 0 && counted < period) return counted;
    return counted == period ? 0 : counted % period;
}

// A block whose hold period stands still, as it does when a number or a
// steady signal sets it. From the block's first position on, the position
// rises by one per sample and wraps to 0 at the period, and the audio is
// taken at sample 0 if the position leaves 0 there, and then at every
// sample whose position is 1: every period samples from `firstTake` on.
struct SteadyHolds {
    int32_t period;
    bool takeAtStart;   // sample 0 takes the audio
    int32_t firstTake;  // the first take after sample 0, 1..period
    int32_t takes;      // the takes after sample 0 within the block
    int32_t lastTake;   // the last of them, or -1
    int32_t endPhase;   // the position at the block's last sample
};

SteadyHolds steadyHolds(const Carried& s, float x0, int count) {
    const int32_t period = periodOf(x0, 2);
    const int32_t first = positionAfter(s.counted, period);
    const int32_t firstTake = first == 0 ? 1 : period - first + 1;
    // One division of count - 1 by the period, which does not wait for the
    // state from the block before, gives the rest: the takes at firstTake,
    // + period, ... up to count - 1, and the end position first + count - 1
    // wrapped at the period (the sum is below two periods).
    const uint32_t periods = uint32_t(count - 1) / uint32_t(period);
    const int32_t rest = int32_t(uint32_t(count - 1) % uint32_t(period));
    const int32_t takes = int32_t(periods) + (rest >= firstTake ? 1 : 0);
    const int64_t last = int64_t(first) + rest;
    const int32_t endPhase = int32_t(last < period ? last : last - period);
    // The last take, counted back from the end, where the position is 1.
    const int32_t lastTake = endPhase >= 1 ? count - endPhase : count - period;
    return {period, s.phase == 0 && first > 0, firstTake, takes, takes > 0 ? lastTake : -1, endPhase};
}

// The position after the block.
void endBlock(Carried& s, const SteadyHolds& holds) {
    s.phase = holds.endPhase;
    s.counted = s.phase + 1;
}

// Passing: only the last take of the block matters, and the audio goes out
// unchanged once it has been read.
void holdWhilePassing(Carried& s, const SteadyHolds& holds, int count, const float* audioIn,
                      float* out) {
    if (holds.lastTake >= 0)
        s.held = audioIn[holds.lastTake];
    else if (holds.takeAtStart)
        s.held = audioIn[0];
    endBlock(s, holds);
    copySamples(out, audioIn, count);
}

// quantize() for four values at once, as vectors: the same quotients in
// double, truncated, multiplied back and rounded to float, and the value
// itself where the quotient leaves the int32 range (NaN included). The
// divisions, the bulk of the work, go two to an instruction. The values
// come in registers: a vector load of separate stores just made would wait
// for them to reach the cache, and with them for all work before.
void quantizeFour(float* level, float a, float b, float c, float d, float step) {
#ifdef ZARN_CRUSH_SSE2
    const __m128 x = _mm_set_ps(d, c, b, a);
    const __m128d s = _mm_set1_pd(double(step));
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
    const __m128d limit = _mm_set1_pd(2147483648.0);
    __m128 cut[2], inRange[2];
    for (int half = 0; half < 2; ++half) {
        const __m128d q = _mm_div_pd(_mm_cvtps_pd(half == 0 ? x : _mm_movehl_ps(x, x)), s);
        cut[half] = _mm_cvtpd_ps(_mm_mul_pd(s, _mm_cvtepi32_pd(_mm_cvttpd_epi32(q))));
        inRange[half] = _mm_castpd_ps(_mm_cmplt_pd(_mm_and_pd(q, magnitude), limit));
    }
    const __m128 whole = _mm_movelh_ps(cut[0], cut[1]);
    const __m128 use = _mm_shuffle_ps(inRange[0], inRange[1], _MM_SHUFFLE(2, 0, 2, 0));
    _mm_storeu_ps(level, _mm_or_ps(_mm_and_ps(use, whole), _mm_andnot_ps(use, x)));
#elif defined(ZARN_CRUSH_WASM_SIMD)
    // The same steps, with the quotient truncated in double: in the int32
    // range that is the whole number the conversion gives, but for -0,
    // which adding +0 turns into the conversion's 0. Engines translate a
    // vector of conversions to int32 one lane at a time.
    const v128_t x = wasm_f32x4_make(a, b, c, d);
    const v128_t s = wasm_f64x2_splat(double(step));
    const v128_t limit = wasm_f64x2_splat(2147483648.0);
    const v128_t zero = wasm_f64x2_splat(0.0);
    v128_t cut[2], inRange[2];
    for (int half = 0; half < 2; ++half) {
        const v128_t q = wasm_f64x2_div(
            wasm_f64x2_promote_low_f32x4(half == 0 ? x : wasm_i32x4_shuffle(x, x, 2, 3, 2, 3)), s);
        cut[half] = wasm_f32x4_demote_f64x2_zero(wasm_f64x2_mul(s, wasm_f64x2_add(wasm_f64x2_trunc(q), zero)));
        inRange[half] = wasm_f64x2_lt(wasm_f64x2_abs(q), limit);
    }
    const v128_t whole = wasm_i32x4_shuffle(cut[0], cut[1], 0, 1, 4, 5);
    const v128_t use = wasm_i32x4_shuffle(inRange[0], inRange[1], 0, 2, 4, 6);
    wasm_v128_store(level, wasm_v128_bitselect(whole, x, use));
#else
    level[0] = quantize(a, step);
    level[1] = quantize(b, step);
    level[2] = quantize(c, step);
    level[3] = quantize(d, step);
#endif
}

// Crushing with a steady step too: every hold is one value, so one
// quantisation serves a whole hold. The holds that begin with a take go
// four at a time: their divisions run side by side.
void crushInHolds(Carried& s, const SteadyHolds& holds, int count, float x1,
                  const float* audioIn, float* out) {
    const float step = stepOf(x1);
    if (holds.takeAtStart) s.held = audioIn[0];
    fillSamples(out, quantize(s.held, step), std::min(holds.firstTake, count));
    int start = holds.firstTake;  // of the next hold; the takes all lie within the block
    for (int k = 0; k < holds.takes; k += 4) {
        const int four = std::min(4, holds.takes - k);
        const float* take = audioIn + start;
        const float a = take[0];
        const float b = four > 1 ? take[holds.period] : 0.0f;
        const float c = four > 2 ? take[2 * holds.period] : 0.0f;
        const float d = four > 3 ? take[3 * holds.period] : 0.0f;
        float level[4];
        quantizeFour(level, a, b, c, d, step);
        for (int j = 0; j < four; ++j) {
            const int length = std::min(holds.period, count - start);  // the last hold may end early
            fillSamples(out + start, level[j], length);
            start += length;
        }
        s.held = four == 4 ? d : four == 3 ? c : four == 2 ? b : a;
    }
    endBlock(s, holds);
}

}  // namespace

void gl_crush::compute(int count, float** inputs, float** outputs) {
    if (count <= 0) return;
    const float* periodIn = inputs[0];
    const float* stepIn = inputs[1];
    const float* audioIn = inputs[2];
    float* out = outputs[0];
    // "trig" decides the mode for the whole block.
    const bool crushing = truncToInt(trig) != 0;
    const Mode m{crushing};

    Carried s{holdCountPrev, holdPhasePrev, heldPrev};
    // A count left below 0 by an odd state climbs to 0 in plain steps.
    const bool steadyPeriod = steadyStretch(periodIn, count) == count && s.counted >= 0;
    if (steadyPeriod && !crushing)
        holdWhilePassing(s, steadyHolds(s, periodIn[0], count), count, audioIn, out);
    else if (steadyPeriod && steadyStretch(stepIn, count) == count)
        crushInHolds(s, steadyHolds(s, periodIn[0], count), count, stepIn[0], audioIn, out);
    else
        for (int i = 0; i < count; ++i) out[i] = crushSample(s, m, periodIn[i], stepIn[i], audioIn[i]);
    holdCount = holdCountPrev = s.counted;
    holdPhase = holdPhasePrev = s.phase;
    held = heldPrev = s.held;
}

ZARN_PLUGIN(gl_crush, 3, 1)

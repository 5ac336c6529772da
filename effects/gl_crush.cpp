#include "gl_crush.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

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

// The quantisation step from input 1: at least 0.001, which also covers
// NaN; +inf counts as the largest float so that a zero multiple stays 0.
static float stepOf(float x) {
    if (!(x >= 0.001f)) return 0.001f;
    return x > FLT_MAX ? FLT_MAX : x;
}

// `value` cut toward zero to a whole number of steps, the quotient formed
// in double. A quotient beyond the int32 range means a step finer than the
// value's own precision, so the value is already on the grid; that keeps
// infinities too.
static float quantize(float value, float step) {
    const double q = double(value) / double(step);
    if (!(std::fabs(q) < 2147483648.0)) return value;
    return float(double(step) * truncToInt(q));
}

namespace {

// The sample-and-hold's values that carry from one sample to the next.
struct Hold {
    int32_t counted;  // count within the hold period, 1..n
    int32_t phase;    // position within the hold period
    float value;      // the audio value being held
};

// One sample, for any inputs: the plain algorithm. The fast path below does
// the same work for whole holds at once.
inline float crushSample(Hold& h, bool crushing, float x0, float x1, float x2) {
    // Move one sample on within the hold period.
    const int32_t r = h.counted % periodOf(x0, 2);
    const bool take = h.phase == 0 && r > 0;
    h.counted = r + 1;
    h.phase = r;
    // Take the audio at the second sample of each period, hold it otherwise.
    if (take) h.value = x2;
    return crushing ? quantize(h.value, stepOf(x1)) : x2;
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
    int32_t first;      // position at sample 0, 0..period-1 for a count of 0 or more
    bool takeAtStart;   // sample 0 takes the audio
    int64_t firstTake;  // the first take after sample 0
};

SteadyHolds steadyHolds(const Hold& h, float x0) {
    const int32_t period = periodOf(x0, 2);
    const int32_t first = positionAfter(h.counted, period);
    const int64_t take = first <= 0 ? 1 - int64_t(first) : int64_t(period) + 1 - first;
    return {period, first, h.phase == 0 && first > 0, take};
}

// The position after the block.
void endBlock(Hold& h, const SteadyHolds& s, int count) {
    const int64_t last = s.first + int64_t(count) - 1;
    h.phase = int32_t(last < s.period ? last : last % s.period);
    h.counted = h.phase + 1;
}

// Passing: only the last take of the block matters, and the audio goes out
// unchanged once it has been read.
void holdWhilePassing(Hold& h, const SteadyHolds& s, int count, const float* audioIn, float* out) {
    if (s.firstTake < count)
        h.value = audioIn[s.firstTake + (count - 1 - s.firstTake) / s.period * s.period];
    else if (s.takeAtStart)
        h.value = audioIn[0];
    endBlock(h, s, count);
    copySamples(out, audioIn, count);
}

// Crushing with a steady step too: every hold is one value, so one
// quantisation serves a whole hold.
void crushInHolds(Hold& h, const SteadyHolds& s, int count, float x1, const float* audioIn,
                  float* out) {
    const float step = stepOf(x1);
    if (s.takeAtStart) h.value = audioIn[0];
    fillSamples(out, quantize(h.value, step), int(std::min<int64_t>(s.firstTake, count)));
    for (int64_t i = s.firstTake; i < count; i += s.period) {
        h.value = audioIn[i];
        fillSamples(out + i, quantize(h.value, step), int(std::min<int64_t>(s.period, count - i)));
    }
    endBlock(h, s, count);
}

}  // namespace

void gl_crush::compute(int count, float** inputs, float** outputs) {
    if (count <= 0) return;
    const float* periodIn = inputs[0];
    const float* stepIn = inputs[1];
    const float* audioIn = inputs[2];
    float* out = outputs[0];
    const bool crushing = truncToInt(trig) != 0;

    Hold h{holdCountPrev, holdPhasePrev, heldPrev};
    // A count left below 0 by an odd state climbs to 0 in plain steps.
    const bool steadyPeriod = steadyStretch(periodIn, count) == count && h.counted >= 0;
    if (steadyPeriod && !crushing)
        holdWhilePassing(h, steadyHolds(h, periodIn[0]), count, audioIn, out);
    else if (steadyPeriod && steadyStretch(stepIn, count) == count)
        crushInHolds(h, steadyHolds(h, periodIn[0]), count, stepIn[0], audioIn, out);
    else
        for (int i = 0; i < count; ++i) out[i] = crushSample(h, crushing, periodIn[i], stepIn[i], audioIn[i]);
    holdCount = holdCountPrev = h.counted;
    holdPhase = holdPhasePrev = h.phase;
    held = heldPrev = h.value;
}

ZARN_PLUGIN(gl_crush, 3, 1)

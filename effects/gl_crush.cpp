#include "gl_crush.h"

#include <cfloat>
#include <cmath>

#include "convert.h"
#include "plugin.h"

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

void gl_crush::compute(int count, float** inputs, float** outputs) {
    if (count <= 0) return;
    const float* periodIn = inputs[0];
    const float* stepIn = inputs[1];
    const float* audioIn = inputs[2];
    float* out = outputs[0];

    const bool crushing = truncToInt(trig) != 0;

    int32_t counted = holdCountPrev;
    int32_t phase = holdPhasePrev;
    float value = heldPrev;
    for (int i = 0; i < count; ++i) {
        const float x2 = audioIn[i];
        // Move one sample on within the hold period.
        const int32_t r = counted % periodOf(periodIn[i], 2);
        const bool take = phase == 0 && r > 0;
        counted = r + 1;
        phase = r;
        // Take the audio at the second sample of each period, hold it otherwise.
        if (take) value = x2;
        out[i] = crushing ? quantize(value, stepOf(stepIn[i])) : x2;
    }
    holdCount = holdCountPrev = counted;
    holdPhase = holdPhasePrev = phase;
    held = heldPrev = value;
}

ZARN_PLUGIN(gl_crush, 3, 1)

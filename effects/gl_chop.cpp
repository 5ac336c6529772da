#include "gl_chop.h"

#include <cstdint>

#include "convert.h"
#include "plugin.h"

void gl_chop::instanceInit(int sampleRate) {
    samplingRate = sampleRate;
    pw = 0.5f;
    trig = 0;
    gateCount = gateCountPrev = 0;
    gap_amt = 1.0f;
}

void gl_chop::buildUserInterface(UI* ui) {
    ui->openVerticalBox("gl_chop");
    ui->addVerticalSlider("gap_amt", &gap_amt, 1.0f, 0.0f, 1.0f, 0.01f);
    ui->addHorizontalSlider("pw", &pw, 0.5f, 0.0f, 1.0f, 0.1f);
    ui->addCheckButton("trig", &trig);
    ui->closeBox();
}

void gl_chop::compute(int count, float** inputs, float** outputs) {
    if (count <= 0) return;
    const float* periodIn = inputs[0];
    const float* audioIn = inputs[1];
    float* out = outputs[0];

    const double t = trig;
    const double openShare = pw;
    const double closedGain = 1.0 - double(gap_amt);
    const bool gating = truncToInt(trig) != 0;

    float counted = gateCountPrev;
    for (int i = 0; i < count; ++i) {
        const float x0 = periodIn[i];
        const float x1 = audioIn[i];
        // The period counts whole samples; the open test keeps the fraction.
        const int32_t period = periodOf(x0, 10);
        const double length = x0 >= 10.0f ? double(x0) : 10.0;
        // Position within the period, one on from the previous sample's.
        const int32_t k = truncToInt(counted) % period;
        counted = float(t * k + 1.0);
        // Open for the first length * pw positions of each period.
        const bool open = length * openShare > t * k;
        out[i] = !gating || open ? x1 : float(double(x1) * closedGain);
    }
    gateCount = gateCountPrev = counted;
}

ZARN_PLUGIN(gl_chop, 2, 1)

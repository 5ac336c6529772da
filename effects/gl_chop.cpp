#include "gl_chop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "convert.h"
#include "plugin.h"
#include "runs.h"
#include "sizes.h"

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

namespace {

// The values a sample hands to the next: the Prev field, kept in a local.
struct Carried {
    float counted;  // position in the period plus 1
};

// The controls as one block uses them.
struct Mode {
    double t;           // "trig", the factor of the position
    bool gating;        // the closed part is attenuated
    double openShare;   // "pw"
    double closedGain;  // 1 - "gap_amt"
};

// The length that the open test uses: the period with its fraction.
double lengthOf(float x0) { return x0 >= 10.0f ? double(x0) : 10.0; }

// One sample of the gate, for any "trig"; returns the output. The fast
// paths below do the same work for whole runs of samples.
inline float gateSample(Carried& s, const Mode& m, float x0, float x1) {
    // The period counts whole samples; the open test keeps the fraction.
    const int32_t period = periodOf(x0, 10);
    // Position within the period, one on from the previous sample's.
    const int32_t k = truncToInt(s.counted) % period;
    s.counted = float(m.t * k + 1.0);
    // Open for the first length * pw positions of each period.
    const bool open = lengthOf(x0) * m.openShare > m.t * k;
    return !m.gating || open ? x1 : float(double(x1) * m.closedGain);
}

// Of the positions k, k + 1, ..., k + run - 1, how many lie below `limit`.
int openPositions(double limit, int32_t k, int run) {
    if (limit > double(k + run - 1)) return run;
    if (!(limit > double(k))) return 0;
    return int(std::ceil(limit)) - k;
}

// out = in * gain, each product formed in double and rounded once. In
// groups of four, so that the compiler can work on each group as vectors.
void attenuate(float* out, const float* in, int count, double gain) {
    int i = 0;
    const float g = float(gain);
    if (double(g) == gain) {
        // A gain that is a float itself (0, 1, 0.5 ..., and 0 by default):
        // the double product of two floats is exact, so its one rounding is
        // the float product, the same bits (NaN, infinities and subnormals
        // too) at half the work. What that saves a gating gl_chop~ at the
        // default "gap_amt" in real Pd: bench/RESULTS.md, "Fast paths".
        for (; i + 4 <= count; i += 4) {
            const float a = in[i], b = in[i + 1], c = in[i + 2], d = in[i + 3];
            out[i] = a * g;
            out[i + 1] = b * g;
            out[i + 2] = c * g;
            out[i + 3] = d * g;
        }
        for (; i < count; ++i) out[i] = in[i] * g;
        return;
    }
    for (; i + 4 <= count; i += 4) {
        const double a = in[i], b = in[i + 1], c = in[i + 2], d = in[i + 3];
        out[i] = float(a * gain);
        out[i + 1] = float(b * gain);
        out[i + 2] = float(c * gain);
        out[i + 3] = float(d * gain);
    }
    for (; i < count; ++i) out[i] = float(double(in[i]) * gain);
}

// "trig" 1: the count is the position plus 1, so the next position is the
// count itself, wrapped at the period. Over a stretch of equal length
// samples the positions rise by one per sample, the open ones first in each
// period, so the stretch splits into runs that pass the audio or
// attenuate it. Below 2^24 every position plus 1 is an exact float count.
void gateInRuns(Carried& s, const Mode& m, int count, const float* lengthIn,
                const float* audioIn, float* out) {
    int32_t next = truncToInt(s.counted);  // the count as a whole number
    for (int i = 0; i < count;) {
        const float x0 = lengthIn[i];
        const int32_t period = periodOf(x0, 10);
        if (period > kExactWholeFloats) {
            out[i] = gateSample(s, m, x0, audioIn[i]);
            next = truncToInt(s.counted);
            ++i;
            continue;
        }
        const int end = i + steadyStretch(lengthIn + i, count - i);
        const double limit = lengthOf(x0) * m.openShare;
        int32_t k = next >= 0 && next < period ? next : next % period;
        while (i < end) {
            // Positions k ... up to the end of the period or the stretch; a
            // negative position, left from an odd "trig", steps alone.
            const int run = k < 0 ? 1 : std::min(end - i, period - k);
            const int open = openPositions(limit, k, run);
            copySamples(out + i, audioIn + i, open);
            attenuate(out + i + open, audioIn + i + open, run - open, m.closedGain);
            i += run;
            next = k + run;
            k = next == period ? 0 : next;
        }
        s.counted = float(next);
    }
}

}  // namespace

void gl_chop::compute(int count, float** inputs, float** outputs) {
    if (count <= 0) return;
    const float* lengthIn = inputs[0];
    const float* audioIn = inputs[1];
    float* out = outputs[0];
    const Mode m{trig, truncToInt(trig) != 0, pw, 1.0 - double(gap_amt)};

    Carried s{gateCountPrev};
    if (m.t == 0.0) {
        // "trig" 0: the count is 1 at every sample, whatever the position.
        s.counted = 1.0f;
        copySamples(out, audioIn, count);
    } else if (m.t == 1.0) {
        gateInRuns(s, m, count, lengthIn, audioIn, out);
    } else {
        for (int i = 0; i < count; ++i) out[i] = gateSample(s, m, lengthIn[i], audioIn[i]);
    }
    gateCount = gateCountPrev = s.counted;
}

ZARN_PLUGIN(gl_chop, 2, 1)

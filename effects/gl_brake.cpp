#include "gl_brake.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "convert.h"
#include "gl_brake_grid.h"
#include "plugin.h"
#include "runs.h"

void gl_brake::instanceInit(int sampleRate) {
    samplingRate = sampleRate;
    speed = 0.5f;
    trig = 0;
    invSamplingRate = float(1.0 / sampleRate);
    ramp = rampPrev = 0;
    playPos = playPosPrev = 0;
    recordCount = recordCountPrev = 0;
    for (float& slot : buffer) slot = 0;
}

void gl_brake::buildUserInterface(UI* ui) {
    ui->openVerticalBox("gl_brake");
    ui->addVerticalSlider("speed", &speed, 0.5f, 0.5f, 3, 0.01f);
    ui->addCheckButton("trig", &trig);
    ui->closeBox();
}

namespace {

// The values a sample hands to the next: the Prev fields, kept in locals.
struct Carried {
    float ramp;      // how far the playback rate is lowered below 1
    float recorded;  // write slot plus 1
    float pos;       // read position, in slots
};

// "trig" and "speed" as one block uses them.
struct Mode {
    double T;      // "trig" in the recursions
    double K;      // the ramp's rise per sample, unrounded
    bool braking;  // the output plays the recording
};

// The next sample's unrounded values.
struct Next {
    double R;  // ramp
    double P;  // read position
    double V;  // record count
};

inline Next nextValues(const Carried& s, double T, double K) {
    // Lower the playback rate by K, up to a rate of -K.
    const double R = (s.ramp > 1.0f ? 1.0 : double(s.ramp)) * T + K;
    // Advance the read position by the rate; off, it returns to 0.
    const double P = ((1.0 - R) + double(s.pos)) * T;
    // Count the recorded samples, up to the last slot; off, slot 0.
    const double V = (s.recorded > float(kLastSlot) ? double(kLastSlot) : double(s.recorded)) * T + 1.0;
    return {R, P, V};
}

// The read position as the interpolation sees it, short of the end of the
// buffer (see readSlots). Both slots, trunc(pos) and trunc(pos + 1), exist
// for -1 < pos; a long hold drifts below 0, so the position is held just
// above -1 there. NaN reads from the start.
double readPosition(double pos) {
    const double lowest = -0.99999994039535522;  // the float just above -1
    if (std::isnan(pos)) return 0.0;
    return std::max(pos, lowest);
}

// The two slots around the read position and its place between them: the
// lower slot from the unrounded position, the upper slot and the weights
// from the stored one.
struct Read {
    int32_t lower, upper;
    double pos;  // 65535 or more: past the end of the buffer
};

// A position past the end (a high rate or a low "speed" runs there before
// the stop is over) has no slot above it. It reads slot 65534 alone: the
// newest sample that stays, since slot 65535 takes every new one. So the
// stop ends holding one sample, as it does inside the buffer. An unrounded
// position of 65535 or more is stored as 65535 or more, so the stored one
// tells.
inline Read readSlots(double P, float stored) {
    if (stored >= float(kLastSlot)) return {kLastSlot - 1, kLastSlot - 1, double(stored)};
    const double p = readPosition(stored);
    return {truncToInt(readPosition(P)), truncToInt(1.0 + p), p};
}

inline float interpolate(const float* buffer, const Read& r) {
    return float(double(buffer[r.upper]) * (r.pos - r.lower) +
                 double(buffer[r.lower]) * ((r.lower + 1.0) - r.pos));
}

// The output of a read from readSlots, which may lie past the end.
inline float readSample(const float* buffer, const Read& r) {
    return r.pos >= double(kLastSlot) ? buffer[kLastSlot - 1] : interpolate(buffer, r);
}

// The same where the position is known to lie inside the recording.
inline Read readSlotsInside(double P, float stored) {
    return {static_cast<int32_t>(P), static_cast<int32_t>(1.0 + stored), double(stored)};
}

// How much of the plain step a block needs.
enum class Step {
    any,       // any controls
    fullTrig,  // "trig" 1, the usual braking: the products by it are left
               // out, which changes no bit and shortens the chain from one
               // sample to the next
    inside,    // "trig" 1, and the block cannot carry the read position or
               // the record count outside the recording: no clamps either
};

// One sample; returns the output.
template <Step kStep>
inline float brakeSample(Carried& s, float* buffer, const Mode& m, float x) {
    const Next n = nextValues(s, kStep == Step::any ? m.T : 1.0, m.K);
    s = {float(n.R), float(n.V), float(n.P)};
    // Record, then read, so the first read can see this very sample.
    if (kStep == Step::inside) {
        buffer[static_cast<int32_t>(n.V - 1.0)] = x;
        return interpolate(buffer, readSlotsInside(n.P, s.pos));
    }
    buffer[truncToInt(n.V - 1.0)] = x;
    return m.braking ? readSample(buffer, readSlots(n.P, s.pos)) : x;
}

// With "trig" 1, 0 <= K <= 1 and a ramp within 0..2, the ramp stays within
// 0..2 and the rate 1 - ramp within -1..1, so over a block the read
// position moves by less than two slots per sample, rounding included; a
// record count within 0..65536 keeps the write slot within the recording.
bool staysInside(const Carried& s, const Mode& m, int count) {
    const double reach = 2.0 * count + 2.0;
    return m.T == 1.0 && m.K >= 0.0 && m.K <= 1.0 && s.ramp >= 0.0f && s.ramp <= 2.0f &&
           s.recorded >= 0.0f && s.recorded <= float(kRecordingSlots) && s.pos > reach &&
           s.pos < double(kLastSlot - 1) - reach;
}

uint32_t bitsOf(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

bool sameBits(const Carried& a, const Carried& b) {
    return bitsOf(a.ramp) == bitsOf(b.ramp) && bitsOf(a.pos) == bitsOf(b.pos) &&
           bitsOf(a.recorded) == bitsOf(b.recorded);
}

// "trig" 0 a sample after it went off: the ramp holds K, the position 0 and
// the record count 1, and a step from there gives the same values again.
// Only when passing: a "trig" of -1 or below also holds these values, but
// brakes, and reads slots 0 and 1 every sample.
bool settledOff(const Carried& s, const Mode& m) {
    return m.T == 0.0 && !m.braking && s.ramp == float(m.K) && s.recorded == 1.0f &&
           bitsOf(s.pos) == 0;
}

// The rest of a block once the carried values stand still: every sample is
// written to the same slot, and the output is the input (passing) or one
// mix of the same two slots (at rest), unless a read slot is the written
// one.
void holdSteady(const Carried& s, float* buffer, const Mode& m, int count, const float* in,
                float* out) {
    const Next n = nextValues(s, m.T, m.K);
    const int32_t writeSlot = truncToInt(n.V - 1.0);
    const float lastIn = in[count - 1];  // the output may share its memory
    if (!m.braking) {
        copySamples(out, in, count);
    } else {
        const Read r = readSlots(n.P, s.pos);
        if (r.lower != writeSlot && r.upper != writeSlot) {
            fillSamples(out, readSample(buffer, r), count);
        } else {
            for (int i = 0; i < count; ++i) {
                buffer[writeSlot] = in[i];
                out[i] = readSample(buffer, r);
            }
        }
    }
    buffer[writeSlot] = lastIn;
}

// Braking with "trig" 1 inside the recording (Step::inside), on the float
// grids while they agree with the plain step (gl_brake_grid.h). Returns how
// many samples it did.
int brakeOnGrids(Carried& s, float* buffer, double K, int count, const float* in, float* out) {
    // A whole record count within 0..65536 counts up by one per sample and
    // stops at 65536; each sample writes the slot below it.
    if (s.recorded != float(static_cast<int32_t>(s.recorded))) return 0;
    Tape tape{buffer, static_cast<int32_t>(s.recorded), in, out};
    auto sample = [&](int j, double P, double stored) {
        tape.recorded = std::min(tape.recorded + 1, kRecordingSlots);
        buffer[tape.recorded - 1] = in[j];
        out[j] = interpolate(buffer, readSlotsInside(P, stored));
    };
    const int done = stepOnGrids(s.ramp, s.pos, K, count, sample, tape);
    s.recorded = float(tape.recorded);
    return done;
}

// Steps through the block, on the grids where they hold (Step::inside),
// else plainly. Where the grids do not take the first sample and its plain
// step leaves the carried values as they were, every later sample repeats
// it, and the rest of the block is held steady. That is the case a few
// samples after "trig" went to 0, and once a stop has come to rest with
// "trig" 1.
template <Step kStep>
void brakeBlock(Carried& s, float* buffer, const Mode& m, int count, const float* in, float* out) {
    int i = kStep == Step::inside ? brakeOnGrids(s, buffer, m.K, count, in, out) : 0;
    if (i == 0) {
        const Carried before = s;
        out[0] = brakeSample<kStep>(s, buffer, m, in[0]);
        if (sameBits(before, s)) {
            if (count > 1) holdSteady(s, buffer, m, count - 1, in + 1, out + 1);
            return;
        }
        i = 1;
    }
    for (; i < count; ++i) {
        if (kStep == Step::inside) {
            i += brakeOnGrids(s, buffer, m.K, count - i, in + i, out + i);
            if (i == count) break;
        }
        out[i] = brakeSample<kStep>(s, buffer, m, in[i]);
    }
}

}  // namespace

void gl_brake::compute(int count, float** inputs, float** outputs) {
    if (count <= 0) return;
    const float* audioIn = inputs[0];
    float* out = outputs[0];
    // "trig" enters the recursions held to 0..1, and K is the exact product.
    const Mode m{unitTrig(trig), double(invSamplingRate) * double(speed), truncToInt(trig) != 0};

    Carried s{rampPrev, recordCountPrev, playPosPrev};
    if (settledOff(s, m)) {
        // Each sample goes to slot 0 and out unchanged; the last one stays.
        const float lastIn = audioIn[count - 1];  // the output may share its memory
        copySamples(out, audioIn, count);
        buffer[0] = lastIn;
        return;
    }
    if (staysInside(s, m, count)) brakeBlock<Step::inside>(s, buffer, m, count, audioIn, out);
    else if (m.T == 1.0) brakeBlock<Step::fullTrig>(s, buffer, m, count, audioIn, out);
    else brakeBlock<Step::any>(s, buffer, m, count, audioIn, out);
    ramp = rampPrev = s.ramp;
    playPos = playPosPrev = s.pos;
    recordCount = recordCountPrev = s.recorded;
    // While braking, the next block records on from the record count and
    // reads on from the position, which moves at most one slot per sample.
    if (m.braking) {
        prefetchBlock(buffer, uint32_t(truncToInt(s.recorded)));
        prefetchBlock(buffer, uint32_t(truncToInt(s.pos)));
    }
}

ZARN_PLUGIN(gl_brake, 1, 1)

#include "gl_repeat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "convert.h"
#include "plugin.h"
#include "runs.h"

void gl_repeat::instanceInit(int sampleRate) {
    samplingRate = sampleRate;
    trig = 0;
    heldLength = heldLengthPrev = 0;
    counter = counterPrev = 0;
    phase = phasePrev = 0;
    readPos = readPosPrev = 0;
    for (float& slot : buffer) slot = 0;
}

void gl_repeat::buildUserInterface(UI* ui) {
    ui->openVerticalBox("gl_repeat");
    ui->addCheckButton("trig", &trig);
    ui->closeBox();
}

namespace {

// Loop length in whole samples, 10 up to the whole recording; a length that
// is not a number counts as the shortest loop.
int32_t loopLength(float length) {
    if (length > float(kRecordingSlots)) return kRecordingSlots;
    if (!(length >= 10.0f)) return 10;
    return static_cast<int32_t>(length);
}

// The values a sample hands to the next: the Prev fields, kept in locals.
struct Carried {
    float heldLength;  // loop length in force, before clamping
    float counter;     // samples since "trig" went on
    int32_t phase;     // position within the loop
    int32_t readPos;   // slot read for the output
};

// "trig" as one block uses it.
struct Mode {
    double step;   // the counter's rise per sample: "trig" held to 0..1
    bool looping;  // the output plays the recording
};

// "trig" 1, the usual looping.
constexpr Mode kFullStep{1.0, true};

// One sample of the repeat, for any counter step; returns the output. The
// fast paths below are this same step with the work of a whole block done
// at once where the step allows it.
inline float repeatSample(Carried& s, float* buffer, const Mode& m, float x0, float x1) {
    // Take a new length only between passes of the loop.
    if (!(s.readPos > 0)) s.heldLength = x0;
    // Count the samples since "trig" went on.
    const double q = double(s.counter) * m.step + m.step;
    const float counterNow = float(q);
    const int32_t phaseNow = static_cast<int32_t>(q) % loopLength(s.heldLength);
    const int32_t readNow = s.phase;
    // Record into the slot of this sample; slot -1 (counter 0) records
    // nothing, and past the end of the recording the last slot takes all.
    const int32_t writeSlot = counterNow > float(kRecordingSlots)
        ? kLastSlot : static_cast<int32_t>(double(counterNow) - 1.0);
    if (writeSlot >= 0) buffer[writeSlot] = x1;
    s.readPos = readNow;
    s.phase = phaseNow;
    s.counter = counterNow;
    return m.looping ? buffer[readNow] : x1;
}

// "trig" 0, or any S with -1 < S < 0: the counter steps by +0, so it is 0
// from the first sample on (it is never negative), the phase is 0, and the
// read slot follows the phase one sample later. Nothing is recorded, the
// length is taken at every sample whose read slot before was 0, and the
// audio passes unchanged.
void passThrough(Carried& s, int count, const float* lengthIn, const float* audioIn, float* out) {
    const int settle = std::min(count, 2);
    for (int i = 0; i < settle; ++i) {
        if (!(s.readPos > 0)) s.heldLength = lengthIn[i];
        s.readPos = s.phase;
        s.phase = 0;
        out[i] = audioIn[i];
    }
    s.counter = 0.0f;
    if (count == settle) return;
    // At rest: the length follows input 0, read before the copy because the
    // output may share its memory.
    s.heldLength = lengthIn[count - 1];
    copySamples(out + settle, audioIn + settle, count - settle);
}

// Whether the counter, stepping by 1 from where it stands, is an exact
// whole number at every sample of the block.
bool countsExactly(const Carried& s, int count) {
    return s.counter >= 0.0f && double(s.counter) + count < double(kExactWholeFloats) &&
           s.counter == float(static_cast<int32_t>(s.counter));
}

// "trig" 1 with exact counts. The first sample takes the plain step; from
// then on the phase is the counter modulo the loop length, so while the
// length is held the phase steps by one and wraps at the loop length, and
// the output is a run of consecutive slots. Each sample records into the
// slot after the previous one until the counter passes 65536; from then on
// slot 65535 takes every new sample.
void loopAtFullStep(Carried& s, float* buffer, int count, const float* lengthIn,
                    const float* audioIn, float* out) {
    const float lastIn = audioIn[count - 1];  // the output may share its memory
    out[0] = repeatSample(s, buffer, kFullStep, lengthIn[0], audioIn[0]);

    // Record the rest of the block at once. A sample never reads a slot
    // beyond its own, so slots recorded ahead are not read early. Slot
    // 65535 is left to the per-sample steps and the last write below.
    const int32_t nextSlot = static_cast<int32_t>(s.counter);
    const int ahead = std::clamp(kLastSlot - nextSlot, 0, count - 1);
    if (ahead > 0) std::memcpy(buffer + nextSlot, audioIn + 1, sizeof(float) * size_t(ahead));

    for (int i = 1; i < count;) {
        // A new length, or slot 65535: the plain step.
        if (s.readPos <= 0 || s.phase == kLastSlot) {
            out[i] = repeatSample(s, buffer, kFullStep, lengthIn[i], audioIn[i]);
            ++i;
            continue;
        }
        // Slots from the phase to the end of the loop, short of slot 65535;
        // a run that reads slot 0 ends there, as the next sample takes a
        // new length.
        const int32_t length = loopLength(s.heldLength);
        const int run = s.phase == 0
            ? 1 : std::min({count - i, length - s.phase, kLastSlot - s.phase});
        std::memcpy(out + i, buffer + s.phase, sizeof(float) * size_t(run));
        s.counter += float(run);
        s.readPos = s.phase + run - 1;
        s.phase = s.phase + run == length ? 0 : s.phase + run;
        i += run;
    }
    if (1 + ahead < count) buffer[kLastSlot] = lastIn;
    // The next block records on from the counter and reads on from the phase.
    prefetchBlock(buffer, uint32_t(std::min(static_cast<int32_t>(s.counter), kLastSlot)));
    prefetchBlock(buffer, uint32_t(s.phase));
}

// "trig" 1 past 2^24 samples: the counter stands still at 2^24, so every
// sample records into slot 65535 and takes the phase (2^24 + 1) mod L.
// Once the read slot is that phase, every later sample repeats the one
// before and the output holds one slot, never slot 65535 (L = 65536 gives
// phase 1). That lasts to the end of the block when the slot is not 0, as
// the length is held; at slot 0 the length is taken anew at each sample,
// and it lasts while the length input stays the same.
void holdAtFullCount(Carried& s, float* buffer, int count, const float* lengthIn,
                     const float* audioIn, float* out) {
    const float lastIn = audioIn[count - 1];  // the output may share its memory
    for (int i = 0; i < count;) {
        out[i] = repeatSample(s, buffer, kFullStep, lengthIn[i], audioIn[i]);
        ++i;
        if (s.readPos != s.phase || i == count) continue;
        int run = count - i;
        if (s.readPos == 0) {
            run = lengthIn[i] == s.heldLength ? steadyStretch(lengthIn + i, run) : 0;
            if (run > 0) s.heldLength = lengthIn[i + run - 1];
        }
        fillSamples(out + i, buffer[s.readPos], run);
        i += run;
    }
    buffer[kLastSlot] = lastIn;
}

}  // namespace

void gl_repeat::compute(int count, float** inputs, float** outputs) {
    if (count <= 0) return;
    const float* lengthIn = inputs[0];
    const float* audioIn = inputs[1];
    float* out = outputs[0];
    // The counter grows by "trig" per sample, held to 0..1.
    const Mode m{unitTrig(trig), truncToInt(trig) != 0};

    Carried s{heldLengthPrev, counterPrev, phasePrev, readPosPrev};
    // A "trig" of -0 steps the counter by -0 and leaves it at -0, the same
    // number as the +0 that passThrough stores but not the same bits: it
    // takes the plain steps, which keep the sign.
    if (!m.looping && m.step == 0.0 && !std::signbit(m.step))
        passThrough(s, count, lengthIn, audioIn, out);
    else if (m.step == 1.0 && countsExactly(s, count))
        loopAtFullStep(s, buffer, count, lengthIn, audioIn, out);
    else if (m.step == 1.0 && s.counter == float(kExactWholeFloats))
        holdAtFullCount(s, buffer, count, lengthIn, audioIn, out);
    else
        for (int i = 0; i < count; ++i) out[i] = repeatSample(s, buffer, m, lengthIn[i], audioIn[i]);
    heldLength = heldLengthPrev = s.heldLength;
    counter = counterPrev = s.counter;
    phase = phasePrev = s.phase;
    readPos = readPosPrev = s.readPos;
}

ZARN_PLUGIN(gl_repeat, 2, 1)

#include "gl_rewind.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "convert.h"
#include "plugin.h"
#include "runs.h"

void gl_rewind::instanceInit(int sampleRate) {
    samplingRate = sampleRate;
    trig = 0;
    rewindPos = rewindPosPrev = 0;
    writeCount = writeCountPrev = 0;
    for (float& slot : history) slot = 0;
}

void gl_rewind::buildUserInterface(UI* ui) {
    ui->openVerticalBox("gl_rewind");
    ui->addCheckButton("trig", &trig);
    ui->closeBox();
}

namespace {

// The history slot of a position: the low 16 bits of its truncation, so
// the history wraps around. The truncation is 64-bit since a counter minus
// "trig" can leave the int32 range; what has no whole number maps to 0.
int32_t historySlot(double position) {
    return static_cast<int32_t>(truncToInt64(position) & kSlotMask);
}

// The values a sample hands to the next: the Prev fields, kept in locals.
struct Carried {
    float behind;     // samples behind the write slot
    int32_t written;  // recording counter
};

// "trig" as one block uses it.
struct Mode {
    double t;           // the factor of the rewind position and the write offset
    uint32_t advance;   // 1 while "trig" is exactly 0: recording moves on
    bool rewinding;     // the output plays the history
};

// One sample of the rewind, for any "trig"; returns the output. The fast
// paths below do the same work for whole runs of samples.
inline float rewindSample(Carried& s, float* history, const Mode& m, float x0, float x1) {
    // Step one sample further back, wrapping within the loop length.
    const int32_t loop = periodOf(x0, 100);
    const int32_t r = truncToInt(s.behind) % loop;
    s.behind = float(m.t * (r + 1.0));
    // Recording advances only while "trig" is exactly 0.
    s.written = static_cast<int32_t>(static_cast<uint32_t>(s.written) + m.advance);
    // Record at the counter's slot; rewinding, at the one before it.
    const int32_t writeSlot = historySlot(double(s.written) - m.t);
    history[writeSlot] = x1;
    if (!m.rewinding) return x1;
    // Read `behind` samples back from the write slot, wrapping below slot 0
    // to the end of the history.
    const double d = (writeSlot + m.t) - s.behind;
    return history[historySlot(d < 0 ? d + kRecordingSlots : d)];
}

// Writes `count` samples into consecutive history slots from `slot` on,
// wrapping at the end of the history: one copy unless the block wraps. Of
// a block longer than the history only its last 65536 samples stay.
void record(float* history, uint32_t slot, const float* in, int count) {
    const int overwritten = std::max(count - kRecordingSlots, 0);
    slot += uint32_t(overwritten);
    in += overwritten;
    count -= overwritten;
    const uint32_t first = slot & kSlotMask;
    const uint32_t untilEnd = kRecordingSlots - first;
    if (uint32_t(count) <= untilEnd) {
        std::memcpy(history + first, in, sizeof(float) * size_t(count));
        return;
    }
    std::memcpy(history + first, in, sizeof(float) * size_t(untilEnd));
    std::memcpy(history, in + untilEnd, sizeof(float) * (size_t(count) - untilEnd));
}

// "trig" 0 (or -0): every sample is recorded one slot on and passes.
// Whatever behind was, it is a zero after one sample and t * 1 after two.
void recordAndPass(Carried& s, float* history, const Mode& m, int count, const float* lengthIn,
                   const float* audioIn, float* out) {
    if (count == 1) {
        out[0] = rewindSample(s, history, m, lengthIn[0], audioIn[0]);
        return;
    }
    record(history, uint32_t(s.written) + 1, audioIn, count);
    s.written = static_cast<int32_t>(uint32_t(s.written) + uint32_t(count));
    prefetchBlock(history, uint32_t(s.written) + 1);
    // t, not 0: with a "trig" of -0 the plain step gives -0 * 1, a -0.
    s.behind = float(m.t);
    copySamples(out, audioIn, count);
}

// "trig" 1: the counter stands still and every sample is written to the
// slot w just before it; behind runs 1, 2, ..., m, 1, 2 ... and the output
// is slot w + 1 - behind, so behind 1 (and every 65536th further) reads
// the sample just written. Over a stretch of equal lengths behind rises by
// one per sample up to the loop length, and only the last write to w stays.
// Below 2^24 every loop position is an exact float.
void rewindInRuns(Carried& s, float* history, const Mode& m, int count, const float* lengthIn,
                  const float* audioIn, float* out) {
    const int32_t w = historySlot(double(s.written) - 1.0);
    const float lastIn = audioIn[count - 1];  // the output may share its memory
    for (int i = 0; i < count;) {
        const int32_t loop = periodOf(lengthIn[i], 100);
        if (loop > kExactWholeFloats) {
            out[i] = rewindSample(s, history, m, lengthIn[i], audioIn[i]);
            ++i;
            continue;
        }
        const int end = i + steadyStretch(lengthIn + i, count - i);
        const int32_t whole = truncToInt(s.behind);
        int32_t next = (whole >= 0 && whole < loop ? whole : whole % loop) + 1;
        while (i < end) {
            // From `next` on, behind rises to the loop length and the slots
            // fall, down to slot 0 and short of w; a behind below 1, left
            // from an odd "trig", and the live sample step alone.
            const int32_t slot = static_cast<int32_t>((w + 1 - next) & kSlotMask);
            int run = 1;
            if (slot == w) {
                out[i] = audioIn[i];
            } else if (next < 1) {
                out[i] = history[slot];
            } else {
                run = std::min({end - i, loop - next + 1, slot + 1});
                if (slot > w) run = std::min(run, slot - w);
                copyBackwards(out + i, history + slot, run);
            }
            i += run;
            next += run - 1;
            s.behind = float(next);
            next = next == loop ? 1 : next + 1;
        }
    }
    history[w] = lastIn;
    // The next block reads on backwards from where this one stopped.
    prefetchBlock(history, uint32_t(w) + 1 - uint32_t(truncToInt(s.behind)) - uint32_t(count));
}

}  // namespace

void gl_rewind::compute(int count, float** inputs, float** outputs) {
    if (count <= 0) return;
    const float* lengthIn = inputs[0];
    const float* audioIn = inputs[1];
    float* out = outputs[0];
    const Mode m{trig, trig == 0.0f ? 1u : 0u, truncToInt(trig) != 0};

    Carried s{rewindPosPrev, writeCountPrev};
    if (m.t == 0.0) {
        recordAndPass(s, history, m, count, lengthIn, audioIn, out);
    } else if (m.t == 1.0) {
        rewindInRuns(s, history, m, count, lengthIn, audioIn, out);
    } else {
        for (int i = 0; i < count; ++i) out[i] = rewindSample(s, history, m, lengthIn[i], audioIn[i]);
    }
    rewindPos = rewindPosPrev = s.behind;
    writeCount = writeCountPrev = s.written;
}

ZARN_PLUGIN(gl_rewind, 2, 1)

#include "gl_rewind.h"

#include "convert.h"
#include "plugin.h"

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

// The history slot of a position: the low 16 bits of its truncation, so
// the history wraps around. The truncation is 64-bit since a counter minus
// "trig" can leave the int32 range; what has no whole number maps to 0.
static int32_t historySlot(double position) {
    return static_cast<int32_t>(truncToInt64(position) & 0xFFFF);
}

void gl_rewind::compute(int count, float** inputs, float** outputs) {
    if (count <= 0) return;
    const float* lengthIn = inputs[0];
    const float* audioIn = inputs[1];
    float* out = outputs[0];

    const double t = trig;
    const uint32_t advance = trig == 0.0f ? 1 : 0;
    const bool rewinding = truncToInt(trig) != 0;

    float behind = rewindPosPrev;
    int32_t written = writeCountPrev;
    for (int i = 0; i < count; ++i) {
        const float x0 = lengthIn[i];
        const float x1 = audioIn[i];
        // Step one sample further back, wrapping within the loop length.
        const int32_t loop = periodOf(x0, 100);
        const int32_t r = truncToInt(behind) % loop;
        behind = float(t * (r + 1.0));
        // Recording advances only while "trig" is exactly 0.
        written = static_cast<int32_t>(static_cast<uint32_t>(written) + advance);
        // Record at the counter's slot; rewinding, at the one before it.
        const int32_t writeSlot = historySlot(double(written) - t);
        history[writeSlot] = x1;
        if (rewinding) {
            // Read `behind` samples back from the write slot, wrapping
            // below slot 0 to the end of the history.
            const double d = (writeSlot + t) - behind;
            out[i] = history[historySlot(d < 0 ? d + 65536.0 : d)];
        } else {
            out[i] = x1;
        }
    }
    rewindPos = rewindPosPrev = behind;
    writeCount = writeCountPrev = written;
}

ZARN_PLUGIN(gl_rewind, 2, 1)

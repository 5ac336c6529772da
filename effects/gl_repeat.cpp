#include "gl_repeat.h"

#include <cmath>

#include "convert.h"
#include "plugin.h"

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

// Loop length in whole samples, 10..65536; a length that is not a number
// counts as the shortest loop.
static int32_t loopLength(float length) {
    if (length > 65536.0f) return 65536;
    if (!(length >= 10.0f)) return 10;
    return static_cast<int32_t>(length);
}

void gl_repeat::compute(int count, float** inputs, float** outputs) {
    if (count <= 0) return;
    const float* lengthIn = inputs[0];
    const float* audioIn = inputs[1];
    float* out = outputs[0];

    const float S = trig;
    const bool looping = truncToInt(S) != 0;
    // The counter grows by S per sample; S outside 0..1 (or NaN) would drive
    // it, and with it the write slot, out of the buffer.
    const double step = S > 1.0f ? 1.0 : (S >= 0.0f ? double(S) : 0.0);

    float heldLen = heldLengthPrev;
    float count0 = counterPrev;
    int32_t phase0 = phasePrev;
    int32_t read0 = readPosPrev;
    for (int i = 0; i < count; ++i) {
        const float x0 = lengthIn[i];
        const float x1 = audioIn[i];
        // Take a new length only between passes of the loop.
        if (!(read0 > 0)) heldLen = x0;
        // Count the samples since "trig" went on.
        const double q = double(count0) * step + step;
        const float counterNow = float(q);
        const int32_t phaseNow = static_cast<int32_t>(q) % loopLength(heldLen);
        const int32_t readNow = phase0;
        // Record into the slot of this sample; slot -1 (counter 0) records nothing.
        const int32_t writeSlot = counterNow > 65536.0f
            ? 65535 : static_cast<int32_t>(double(counterNow) - 1.0);
        if (writeSlot >= 0) buffer[writeSlot] = x1;
        out[i] = looping ? buffer[readNow] : x1;
        read0 = readNow;
        phase0 = phaseNow;
        count0 = counterNow;
    }
    heldLength = heldLengthPrev = heldLen;
    counter = counterPrev = count0;
    phase = phasePrev = phase0;
    readPos = readPosPrev = read0;
}

ZARN_PLUGIN(gl_repeat, 2, 1)

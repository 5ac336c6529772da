#include "gl_switch.h"

#include <cstdint>

#include "convert.h"
#include "plugin.h"
#include "runs.h"

void gl_switch::instanceInit(int sampleRate) {
    samplingRate = sampleRate;
    sel = 0;
}

void gl_switch::buildUserInterface(UI* ui) {
    ui->openVerticalBox("gl_switch");
    ui->addNumEntry("sel", &sel, 0, 0, 4, 1);
    ui->closeBox();
}

namespace {

// The input that "sel" selects. Two whole numbers decide: the value itself
// picks among inputs 0, 1 and 2, and the excess over 2 (0 up to 2) picks 3
// or 4 above it. Anything that has no whole number (NaN, the infinities,
// values past the int32 range) converts to INT32_MIN, which is neither 0
// nor 1: that is why -inf, whose excess 0 * -inf is NaN, lands on input 4.
int selectedInput(float S) {
    const int32_t whole = truncToInt(S);
    const float above = S > 2.0f ? 1.0f : 0.0f;
    const int32_t excess = truncToInt(above * (S - 2.0f));
    if (excess == 0) return whole == 0 ? 0 : whole == 1 ? 1 : 2;
    return excess == 1 ? 3 : 4;
}

}  // namespace

void gl_switch::compute(int count, float** inputs, float** outputs) {
    if (count <= 0) return;
    const float* in = inputs[selectedInput(sel)];
    float* out = outputs[0];
    // A copy of the words keeps every bit, signed zeros and NaN payloads
    // included; an output that is the selected input already holds them.
    copySamples(out, in, count);
}

ZARN_PLUGIN(gl_switch, 5, 1)

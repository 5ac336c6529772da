// The web binding: one processor behind the C interface of zarn_web.h,
// which the AudioWorkletProcessor (zarn-worklet.js) drives block by block.
// The table of effects (web_effects.h) is generated from the effects'
// description; this file names no effect.
//
// What differs from the Pd object, as in the LV2 binding:
// - The rate is the audio context's, given at creation.
// - The host hands over blocks of Web Audio's 128 frames and may split one
//   where a control changes; compute runs on each stretch as given, so the
//   output depends only on the stretches and the values, never on timing.
// - Controls go to the processor exactly as given; the processors handle
//   every float.
// - The bypass crossfade counts samples, as LV2's does: neither the gain
//   nor the output depends on how the blocks are split. A switch back
//   during a crossfade turns it round where it stands. Bypassed, each
//   output passes the audio input of its number.
#include "zarn_web.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "bypass.h"
#include "convert.h"
#include "registry.h"
#include "runs.h"
#include "tables.h"
#include "web_effects.h"

struct zarn_web {
    const zarn_web_effect* effect = nullptr;
    dsp* processor = nullptr;        // owned; built in processorBlock
    void* processorBlock = nullptr;  // owned
    PdUI* ui = nullptr;              // owned: the processor's controls
    int inputCount = 0;
    int outputCount = 0;
    float* samples = nullptr;        // owned: a block per input, then per output, then a scratch
                                     // block per output (compute's output while bypassed)
    float** inputs = nullptr;        // owned table: compute's inputs at the block's start
    float** outputs = nullptr;       // owned table: the host's output blocks
    float** shiftedIn = nullptr;     // owned tables: the same further into the block
    float** shiftedOut = nullptr;
    float** scratch = nullptr;       // owned table
    const char** names = nullptr;    // owned table: each control's last path part, within ui's paths
    float enabledSetting = 1;        // as last set
    SampleBypass bypass;             // the setting in force and its crossfade
};

namespace {

void release(zarn_web* x) {
    if (x->processor) x->processor->~dsp();
    std::free(x->processorBlock);
    delete x->ui;
    std::free(x->samples);
    std::free(x->inputs);
    std::free(x->outputs);
    std::free(x->shiftedIn);
    std::free(x->shiftedOut);
    std::free(x->scratch);
    std::free(x->names);
    delete x;
}

bool build(zarn_web* x, float rate) {
    const zarn_plugin_info& info = x->effect->info();
    if (!(x->processorBlock = std::malloc(info.size))) return false;
    x->processor = info.construct(x->processorBlock);
    x->inputCount = x->processor->getNumInputs();
    x->outputCount = x->processor->getNumOutputs();
    const int blocks = x->inputCount + 2 * x->outputCount;
    if (!(x->samples = allocTable<float>(blocks * kZarnWebBlock)) ||
        !(x->inputs = allocTable<float*>(x->inputCount)) || !(x->outputs = allocTable<float*>(x->outputCount)) ||
        !(x->shiftedIn = allocTable<float*>(x->inputCount)) ||
        !(x->shiftedOut = allocTable<float*>(x->outputCount)) ||
        !(x->scratch = allocTable<float*>(x->outputCount)) || !(x->ui = new (std::nothrow) PdUI()))
        return false;
    for (int k = 0; k < x->inputCount; ++k) x->inputs[k] = x->samples + size_t(k) * kZarnWebBlock;
    for (int j = 0; j < x->outputCount; ++j) {
        x->outputs[j] = x->samples + size_t(x->inputCount + j) * kZarnWebBlock;
        x->scratch[j] = x->samples + size_t(x->inputCount + x->outputCount + j) * kZarnWebBlock;
    }
    const int32_t samplingRate = truncToInt(rate);
    x->bypass.fade.length = fadeUnitsFor(samplingRate, 1);
    x->processor->init(samplingRate);
    x->processor->buildUserInterface(x->ui);
    if (!(x->names = allocTable<const char*>(x->ui->nelems))) return false;
    for (int32_t c = 0; c < x->ui->nelems; ++c) {
        const char* path = x->ui->elems[c].path;
        if (!path) return false;
        x->names[c] = std::strrchr(path, '/') + 1;  // a path starts with "/"
    }
    return true;
}

bool validControl(const zarn_web* x, int c) { return x && c >= 0 && c < x->ui->nelems; }

// The dry signal of output j: the audio input of its number, or silence.
const float* dryOf(const zarn_web* x, int j, int from) {
    return j < x->effect->audioCount ? x->inputs[x->effect->audio[j]] + from : nullptr;
}

// A stretch during a crossfade, or bypassed: each sample is a unit of the
// crossfade, its gain the share of the crossfade left.
void mixStretch(zarn_web* x, int from, int count) {
    if (x->bypass.fade.running()) {
        for (int k = 0; k < x->inputCount; ++k) x->shiftedIn[k] = x->inputs[k] + from;
        x->processor->compute(count, x->shiftedIn, x->scratch);
    }
    for (int j = 0; j < x->outputCount; ++j) {
        float* out = x->outputs[j] + from;
        bypassSamples(out, dryOf(x, j, from), x->scratch[j], count, x->bypass);
    }
    x->bypass.advance(count);
}

}  // namespace

extern "C" {

int zarn_web_effect_count(void) { return int(sizeof kZarnWebEffects / sizeof kZarnWebEffects[0]); }

const char* zarn_web_effect_name(int effect) {
    return effect >= 0 && effect < zarn_web_effect_count() ? kZarnWebEffects[effect].name : nullptr;
}

zarn_web* zarn_web_create(int effect, float rate) {
    if (!zarn_web_effect_name(effect)) return nullptr;
    zarn_web* x = new (std::nothrow) zarn_web();
    if (!x) return nullptr;
    x->effect = &kZarnWebEffects[effect];
    if (!build(x, rate)) {
        release(x);
        return nullptr;
    }
    return x;
}

void zarn_web_destroy(zarn_web* x) {
    if (x) release(x);
}

int zarn_web_inputs(const zarn_web* x) { return x ? x->inputCount : 0; }
int zarn_web_outputs(const zarn_web* x) { return x ? x->outputCount : 0; }

float* zarn_web_input(zarn_web* x, int k) { return x && k >= 0 && k < x->inputCount ? x->inputs[k] : nullptr; }
float* zarn_web_output(zarn_web* x, int j) {
    return x && j >= 0 && j < x->outputCount ? x->outputs[j] : nullptr;
}

int zarn_web_control_count(const zarn_web* x) { return x ? x->ui->nelems : 0; }

const char* zarn_web_control_name(const zarn_web* x, int c) { return validControl(x, c) ? x->names[c] : nullptr; }

void zarn_web_set_control(zarn_web* x, int c, float value) {
    if (validControl(x, c)) *x->ui->elems[c].zone = value;
}

float zarn_web_control(const zarn_web* x, int c) { return validControl(x, c) ? *x->ui->elems[c].zone : 0.0f; }

void zarn_web_set_enabled(zarn_web* x, float enabled) {
    if (x) x->enabledSetting = enabled;
}

void zarn_web_process(zarn_web* x, int from, int count) {
    if (!x || from < 0 || from >= kZarnWebBlock || count <= 0) return;
    if (count > kZarnWebBlock - from) count = kZarnWebBlock - from;
    x->bypass.follow(x->enabledSetting > 0);
    // Each part of the stretch all crossfade or all steady.
    while (count > 0) {
        const int n = x->bypass.stretch(count);
        if (x->bypass.wet()) {
            if (from == 0 && n == kZarnWebBlock) {
                x->processor->compute(n, x->inputs, x->outputs);
            } else {
                for (int k = 0; k < x->inputCount; ++k) x->shiftedIn[k] = x->inputs[k] + from;
                for (int j = 0; j < x->outputCount; ++j) x->shiftedOut[j] = x->outputs[j] + from;
                x->processor->compute(n, x->shiftedIn, x->shiftedOut);
            }
        } else {
            mixStretch(x, from, n);
        }
        from += n;
        count -= n;
    }
}

}  // extern "C"

// The web binding's C interface: what the AudioWorkletProcessor
// (zarn-worklet.js) calls in the WebAssembly module, and what the native
// test driver calls in the same source built for the build machine.
//
// An instance hosts one processor. Every allocation happens in
// zarn_web_create; processing allocates nothing. The host writes each
// input's samples for the block into zarn_web_input's buffer, sets the
// controls, calls zarn_web_process for a stretch of the block (a block may
// be split where a control changes), and reads zarn_web_output's buffer.
#pragma once

#include <cstdint>

extern "C" {

struct zarn_web;

// Frames in one block: Web Audio's render quantum.
constexpr int kZarnWebBlock = 128;

int zarn_web_effect_count(void);
// "gl_name", or null past the end.
const char* zarn_web_effect_name(int effect);

// A processor of effect number `effect` at `rate` Hz, or null (no such
// effect, or out of memory).
zarn_web* zarn_web_create(int effect, float rate);
void zarn_web_destroy(zarn_web* x);

int zarn_web_inputs(const zarn_web* x);
int zarn_web_outputs(const zarn_web* x);
// kZarnWebBlock samples each.
float* zarn_web_input(zarn_web* x, int k);
float* zarn_web_output(zarn_web* x, int j);

// The controls of the processor's registry, in registration order, by
// their last path part ("trig").
int zarn_web_control_count(const zarn_web* x);
const char* zarn_web_control_name(const zarn_web* x, int c);
// Takes effect at the next zarn_web_process.
void zarn_web_set_control(zarn_web* x, int c, float value);
float zarn_web_control(const zarn_web* x, int c);

// The bypass: above 0 the effect is heard; 0, negative or NaN bypass it,
// each output passing the audio input of its number. Takes effect at the
// next zarn_web_process, with a crossfade of about 0.1 s counted in
// samples; the first process after creation takes it without one.
void zarn_web_set_enabled(zarn_web* x, float enabled);

// Frames [from, from + count) of the block buffers; from + count at most
// kZarnWebBlock (a stretch past it is cut there).
void zarn_web_process(zarn_web* x, int from, int count);

}  // extern "C"

// The AudioWorkletProcessor of every effect: one processor class per
// effect, "zarn-<effect>" (e.g. "zarn-gl_repeat"), each node hosting one
// instance of the WebAssembly module zarn.wasm (web/zarn_web.cpp), handed
// over compiled in processorOptions.module.
//
// The node's inputs are the effect's audio inputs, in order, each mono; it
// has one mono output per effect output. Every other signal input (a
// length, a step) is an a-rate AudioParam of the input's name, its value
// fed to the processor sample by sample. Every control of the effect
// ("trig", "sel", "speed" ...) is an AudioParam of its name, and so is
// "enabled", the bypass (above 0 the effect is heard): a control takes
// effect at the frame where its value changes, the block being split
// there, so a change set for a frame (setValueAtTime) is heard from that
// frame on, and the output depends on the frames and values only.
//
// Everything is allocated at construction; process allocates nothing.
import { effects } from './zarn-effects.js';

const BLOCK = 128;
// An AudioParam's widest range: no value a host sets is clamped.
const FLT_MAX = 3.4028234663852886e38;

function descriptors(effect) {
  const wide = { minValue: -FLT_MAX, maxValue: FLT_MAX, automationRate: 'a-rate' };
  return [
    ...effect.inputs.filter((i) => i.kind !== 'audio').map((i) => ({ name: i.name, defaultValue: i.value, ...wide })),
    ...effect.controls.map((c) => ({ name: c.name, defaultValue: c.init, ...wide })),
    { name: 'enabled', defaultValue: 1, ...wide },
  ];
}

// An ASCII name from the module's memory (a worklet has no TextDecoder).
function cString(memory, pointer) {
  const bytes = new Uint8Array(memory.buffer, pointer);
  return String.fromCharCode(...bytes.subarray(0, bytes.indexOf(0)));
}

class ZarnProcessor extends AudioWorkletProcessor {
  constructor(options, effect) {
    super();
    this.x = 0;
    try {
      this.build(options.processorOptions.module, effect);
    } catch (error) {
      this.port.postMessage({ error: `${effect.name}: ${error.message}` });
      this.x = 0;
    }
  }

  build(module, effect) {
    // Its imports: the exit of a C program, never called, and the notice
    // that memory grew, which can only happen here, during creation.
    const instance = new WebAssembly.Instance(module, {
      wasi_snapshot_preview1: { proc_exit: (code) => { throw new Error(`the processor stopped (${code})`); } },
      env: { emscripten_notify_memory_growth: () => {} },
    });
    const wasm = instance.exports;
    wasm._initialize();
    let number = 0;
    while (number < wasm.zarn_web_effect_count() && cString(wasm.memory, wasm.zarn_web_effect_name(number)) !== effect.name) ++number;
    const x = wasm.zarn_web_create(number, sampleRate);
    if (!x) throw new Error('no processor (out of memory, or no such effect)');
    // The memory may have grown during creation; from here on it does not.
    const block = (pointer) => new Float32Array(wasm.memory.buffer, pointer, BLOCK);
    this.audio = [];
    this.parameters = [];
    effect.inputs.forEach((input, k) => {
      const view = block(wasm.zarn_web_input(x, k));
      if (input.kind === 'audio') this.audio.push(view);
      else this.parameters.push({ name: input.name, view });
    });
    this.outputs = [];
    for (let j = 0; j < wasm.zarn_web_outputs(x); ++j) this.outputs.push(block(wasm.zarn_web_output(x, j)));
    const names = [];
    for (let c = 0; c < wasm.zarn_web_control_count(x); ++c) names.push(cString(wasm.memory, wasm.zarn_web_control_name(x, c)));
    this.controls = effect.controls.map((c) => ({ name: c.name, index: names.indexOf(c.name) }));
    if (this.controls.some((c) => c.index < 0)) throw new Error('a control of the description is missing');
    // The value each control was last given, "enabled" last: a call into
    // the module only for a change (the processors never write their
    // controls), so a block without one costs a single call.
    this.given = new Array(this.controls.length + 1).fill(undefined);
    this.wasm = wasm;
    this.x = x;
  }

  // Each control's value at frame i of the block (an AudioParam's array is
  // one value long while it does not change within the block).
  setControls(parameters, i) {
    const count = this.controls.length;
    for (let k = 0; k < count; ++k) {
      const c = this.controls[k];
      const value = valueAt(parameters[c.name], i);
      if (Object.is(value, this.given[k])) continue;
      this.given[k] = value;
      this.wasm.zarn_web_set_control(this.x, c.index, value);
    }
    const enabled = valueAt(parameters.enabled, i);
    if (Object.is(enabled, this.given[count])) return;
    this.given[count] = enabled;
    this.wasm.zarn_web_set_enabled(this.x, enabled);
  }

  // The first frame after `from` where a control changes, or BLOCK.
  nextChange(parameters, from) {
    let to = BLOCK;
    for (let k = 0; k < this.controls.length; ++k) to = changeWithin(parameters[this.controls[k].name], from, to);
    return changeWithin(parameters.enabled, from, to);
  }

  process(inputs, outputs, parameters) {
    if (!this.x) return true;  // no processor: the output stays silent
    for (let k = 0; k < this.parameters.length; ++k) {
      const p = this.parameters[k];
      const values = parameters[p.name];
      if (values.length > 1) p.view.set(values);
      else p.view.fill(values[0]);
    }
    for (let k = 0; k < this.audio.length; ++k) {
      const channels = inputs[k];
      if (channels && channels.length > 0) this.audio[k].set(channels[0]);
      else this.audio[k].fill(0);
    }
    for (let from = 0; from < BLOCK;) {
      this.setControls(parameters, from);
      const to = this.nextChange(parameters, from);
      this.wasm.zarn_web_process(this.x, from, to - from);
      from = to;
    }
    for (let j = 0; j < this.outputs.length; ++j) {
      const channels = outputs[j];
      for (let c = 0; c < channels.length; ++c) channels[c].set(this.outputs[j]);
    }
    return true;
  }
}

function valueAt(values, i) {
  return values.length > 1 ? values[i] : values[0];
}

function changeWithin(values, from, to) {
  if (values.length === 1) return to;
  const first = values[from];
  for (let i = from + 1; i < to; ++i) if (!Object.is(values[i], first)) return i;
  return to;
}

for (const effect of effects) {
  registerProcessor(`zarn-${effect.name}`, class extends ZarnProcessor {
    static get parameterDescriptors() { return descriptors(effect); }
    constructor(options) { super(options, effect); }
  });
}

// A plain copy of the input, the floor the benchmark sets each effect
// beside; and the same with four AudioParams, as many as an effect has,
// for what Chromium spends on them every block.
class Copy extends AudioWorkletProcessor {
  process(inputs, outputs) {
    const input = inputs[0];
    for (let c = 0; c < outputs[0].length; ++c) if (input.length > c) outputs[0][c].set(input[c]);
    return true;
  }
}
registerProcessor('zarn-copy', Copy);
registerProcessor('zarn-copy-params', class extends Copy {
  static get parameterDescriptors() {
    return ['a', 'b', 'c', 'd'].map((name) => ({ name, defaultValue: 0, minValue: -FLT_MAX, maxValue: FLT_MAX, automationRate: 'a-rate' }));
  }
});

// Renders one effect through the worklet in an OfflineAudioContext, for
// bitexact.mjs: window.renderEffect(name, rate, frames, inputs, events)
// with each audio input's samples and the events ([frame, name, bits]) as
// zarn_web_render reads them; resolves to the first output's samples, as
// base64 of their native floats.
import { effects } from '/zarn-effects.js';

const fromBase64 = (text) => new Float32Array(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)).buffer);
function toBase64(samples) {
  const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}
const floatOf = (bits) => new Float32Array(new Uint32Array([bits]).buffer)[0];

let module;
window.renderEffect = async (name, rate, frames, inputs, events) => {
  module ??= await WebAssembly.compile(await (await fetch('/zarn.wasm')).arrayBuffer());
  const effect = effects.find((e) => e.name === name);
  const audioCount = effect.inputs.filter((i) => i.kind === 'audio').length;
  const ctx = new OfflineAudioContext({ numberOfChannels: 1, length: frames, sampleRate: rate });
  await ctx.audioWorklet.addModule('/zarn-worklet.js');
  const errors = [];
  const node = new AudioWorkletNode(ctx, `zarn-${name}`, {
    numberOfInputs: audioCount, numberOfOutputs: effect.outputs, outputChannelCount: Array(effect.outputs).fill(1),
    channelCount: 1, channelCountMode: 'explicit', processorOptions: { module },
  });
  node.port.onmessage = (m) => errors.push(m.data.error);
  inputs.forEach((text, k) => {
    const buffer = ctx.createBuffer(1, frames, rate);
    buffer.copyToChannel(fromBase64(text), 0);
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(node, 0, k);
    source.start(0);
  });
  // A quarter frame early: Chromium starts a value at the first frame whose
  // time reaches it, and frame / rate may round to just after its frame.
  for (const [frame, param, bits] of events) {
    node.parameters.get(param).setValueAtTime(floatOf(bits), Math.max(0, frame - 0.25) / rate);
  }
  node.connect(ctx.destination);
  const rendered = await ctx.startRendering();
  if (errors.length) throw new Error(errors.join('; '));
  return toBase64(rendered.getChannelData(0));
};
window.ready = true;

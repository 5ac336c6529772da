// The built-in test loop, made here rather than fetched: two bars of drums
// with an arpeggiated tone at 120 bpm, as the demo's test sound (kick,
// snare, hi-hats, tone), and its stems, which gl_switch's other inputs
// play. Noise comes from a seeded generator, so the loop is the same on
// every visit.
const SECONDS = 4;
const BEAT = 0.5;

function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2147483648 - 1;
  };
}

// {mix, drums, tone, hats, kick}: Float32Arrays of the loop at `rate`.
export function makeLoop(rate) {
  const n = Math.round(rate * SECONDS);
  const stems = { kick: new Float32Array(n), snare: new Float32Array(n), hats: new Float32Array(n), tone: new Float32Array(n) };
  const length = Math.round(0.5 * rate);
  const shape = (f) => Float32Array.from({ length }, (_, i) => f(i / rate));
  const noise = random(7);
  const kick = shape((t) => Math.sin(2 * Math.PI * (50 * t + 100 * 0.03 * (1 - Math.exp(-t / 0.03)))) * Math.exp(-t / 0.15));
  const snare = shape((t) => noise() * Math.exp(-t / 0.07) * 0.6 + Math.sin(2 * Math.PI * 190 * t) * Math.exp(-t / 0.05) * 0.4);
  let last = noise();
  const hat = shape((t) => { const next = noise(); const d = next - last; last = next; return d * Math.exp(-t / 0.015) * 0.5; });
  const hit = (stem, start, sound) => {
    const at = Math.round(start * rate);
    for (let i = 0; i < sound.length && at + i < n; ++i) stems[stem][at + i] += sound[i];
  };
  for (let beat = 0; beat < SECONDS / BEAT; ++beat) hit(beat % 2 === 0 ? 'kick' : 'snare', beat * BEAT, beat % 2 === 0 ? kick : snare);
  [57, 60, 64, 69, 72, 69, 64, 60, 57, 60, 64, 69, 72, 69, 64, 60].forEach((midi, eighth) => {
    const start = eighth * BEAT / 2;
    hit('hats', start, hat);
    const f = 440 * 2 ** ((midi - 69) / 12);
    hit('tone', start, shape((t) => (Math.sin(2 * Math.PI * f * t) + 0.3 * Math.sin(4 * Math.PI * f * t)) * Math.exp(-t / 0.12)));
  });
  const drums = new Float32Array(n);
  const mix = new Float32Array(n);
  for (let i = 0; i < n; ++i) {
    drums[i] = 0.7 * stems.kick[i] + 0.5 * stems.snare[i] + 0.3 * stems.hats[i];
    mix[i] = drums[i] + 0.35 * stems.tone[i];
  }
  const peak = mix.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
  const scaled = (a) => a.map((v) => 0.8 * v / peak);
  return { mix: scaled(mix), drums: scaled(drums), tone: scaled(stems.tone), hats: scaled(stems.hats), kick: scaled(stems.kick) };
}

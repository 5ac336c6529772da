// Bit for bit in a real browser: headless Chromium renders each effect
// through the AudioWorklet (zarn-worklet.js, zarn.wasm) in an
// OfflineAudioContext, with controls, signal inputs and the bypass changed
// at set frames, over test signals; zarn_web_render drives the native
// build of the same binding with the same blocks, values and frames. Every
// output sample's bits must agree.
//
//     node bitexact.mjs WEB_DIR RENDER_PROGRAM WORK_DIR [EFFECT ...]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve, launch, watchedPage } from './browser.mjs';

const [webDir, renderProgram, work, ...only] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const { effects } = await import(path.join(path.resolve(webDir), 'zarn-effects.js'));

const bitsOf = (v) => new Uint32Array(new Float32Array([v]).buffer)[0];
// Noise in -1..1 from an integer hash of the frame; `scale` sets its level
// (tiny levels reach the subnormals).
function noise(i, seed, scale) {
  let h = Math.imul(i + seed * 7919, 2654435761) >>> 0;
  h ^= h >>> 15;
  h = Math.imul(h, 2246822519) >>> 0;
  h ^= h >>> 13;
  return Math.fround((h | 0) / 2147483648 * scale);
}
function signal(frames, seed) {
  const out = new Float32Array(frames);
  for (let i = 0; i < frames; ++i) {
    const stretch = Math.floor(i / 3000) % 4;  // loud, quiet, tiny, a held value
    out[i] = stretch === 0 ? noise(i, seed, 1) : stretch === 1 ? noise(i, seed, 1e-3)
      : stretch === 2 ? noise(i, seed, 1e-37) : 0.25 * seed;
  }
  return out;
}
const within = (p, share) => Math.fround(p.min + share * (p.max - p.min));

// The events of one render: every signal input and control set at frame 0,
// then changes inside blocks and at their edges, the bypass switched off
// and back during its crossfade, values outside the ranges.
function eventsFor(effect, rate, frames) {
  const events = [];
  const at = (frame, name, value) => { if (frame < frames) events.push([frame, name, bitsOf(value)]); };
  const parameters = effect.inputs.filter((i) => i.kind !== 'audio');
  for (const p of parameters) at(0, p.name, p.value);
  for (const c of effect.controls) at(0, c.name, c.init);
  const working = effect.working;
  at(1037, working.name, working.value);
  parameters.forEach((p, k) => {
    at(5005 + k, p.name, within(p, 0.3));
    at(9000 + k * 64, p.name, within(p, 0.05));
    at(26001, p.name, p.value);
  });
  for (const c of effect.controls.filter((c) => c.name !== working.name)) {
    at(7100, c.name, within(c, 0.3));
    at(15000, c.name, within(c, 0.9));
  }
  at(20011, working.name, effect.controls.find((c) => c.name === working.name).init);
  at(22528, working.name, working.value);
  const fade = Math.trunc(rate * 0.1);
  at(30003, 'enabled', 0);
  at(30003 + Math.trunc(fade / 3), 'enabled', 1);  // turned round mid-crossfade
  at(40000, 'enabled', -1);
  at(40000 + fade + 77, 'enabled', 0.5);
  if (effect.selects) [1, 2, 3, 4, 2.5, -1, 100, 0].forEach((v, k) => at(2000 + k * 1500 + k, effect.selects, v));
  // Outside the ranges: the processors take every float.
  at(50000, working.name, 7);
  for (const p of parameters) {
    at(51000, p.name, -5);
    at(52000, p.name, 1e30);
    at(53000, p.name, 0);
    at(54000, p.name, p.value);
  }
  return events.sort((a, b) => a[0] - b[0]);
}

const { server, url } = await serve({ '/': path.resolve(webDir), '/test/': here });
const { browser, close } = await launch(path.join(work, 'chromium-profile'));
let failed = 0;
try {
  const { page, problems } = await watchedPage(browser);
  await page.goto(`${url}/test/render.html`);
  await page.waitForFunction('window.ready === true');
  for (const effect of effects.filter((e) => only.length === 0 || only.includes(e.name))) {
    for (const [rate, frames] of [[44100, 60000], [8000, 60000], [96000, 60000]]) {
      const label = `${effect.name} at ${rate} Hz`;
      const dir = path.join(work, effect.name, String(rate));
      fs.mkdirSync(dir, { recursive: true });
      const audio = effect.inputs.filter((i) => i.kind === 'audio').map((_, k) => signal(frames, k + 1));
      const events = eventsFor(effect, rate, frames);
      const inputFiles = audio.map((s, k) => {
        const file = path.join(dir, `in${k}.f32`);
        fs.writeFileSync(file, Buffer.from(s.buffer));
        return file;
      });
      const eventFile = path.join(dir, 'events.txt');
      fs.writeFileSync(eventFile, events.map(([f, n, b]) => `${f} ${n} ${b.toString(16).padStart(8, '0')}\n`).join(''));
      const nativeFile = path.join(dir, 'native.f32');
      execFileSync(renderProgram, [effect.name, String(rate), String(frames), eventFile, nativeFile, ...inputFiles]);
      const b64 = await page.evaluate((...a) => window.renderEffect(...a), effect.name, rate, frames,
        audio.map((s) => Buffer.from(s.buffer).toString('base64')), events);
      const browserBytes = Buffer.from(b64, 'base64');
      fs.writeFileSync(path.join(dir, 'browser.f32'), browserBytes);
      const native = new Uint32Array(new Uint8Array(fs.readFileSync(nativeFile)).buffer);
      const got = new Uint32Array(new Uint8Array(browserBytes).buffer);
      let first = -1, count = 0;
      for (let i = 0; i < frames; ++i) if (native[i] !== got[i]) { if (first < 0) first = i; ++count; }
      if (got.length !== native.length || count) {
        ++failed;
        console.log(`DIFFERENT: ${label}: ${count} of ${frames} samples, the first at frame ${first}: ` +
          `native ${native[first]?.toString(16)}, browser ${got[first]?.toString(16)} (files in ${dir})`);
      } else {
        console.log(`same: ${label}, ${frames} frames, ${events.length} events`);
      }
    }
  }
  for (const p of problems) { console.log(p); ++failed; }
} finally {
  await close();
  server.close();
}
if (failed) {
  console.log(`${failed} failures`);
  process.exit(1);
}

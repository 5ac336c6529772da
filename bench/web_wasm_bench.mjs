// The processors in WebAssembly, timed in CPU time under Node.js (V8, the
// engine of Chromium): zarn.wasm driven through its C interface, as the
// worklet drives it, on the blocks of zarn_web_native_bench (usual inputs,
// noise on the audio inputs; passing through, and at work). Prints one
// line per row, "<effect> <mode> <ns per block>", the median of
// interleaved rounds; and a line "call - <ns>", a call into the module
// that returns at once (a stretch of no frames), for what the call from
// JavaScript costs.
//
//     node web_wasm_bench.mjs WEB_DIR RATE BLOCKS ROUNDS
import fs from 'node:fs';
import path from 'node:path';

const [webDir, rate, blocks, rounds] = process.argv.slice(2).map((a, k) => (k ? Number(a) : a));
const { effects } = await import(path.join(path.resolve(webDir), 'zarn-effects.js'));
const module = new WebAssembly.Module(fs.readFileSync(path.join(webDir, 'zarn.wasm')));
const BLOCK = 128;
const text = (memory, p) => { const b = new Uint8Array(memory.buffer, p); return String.fromCharCode(...b.subarray(0, b.indexOf(0))); };

const rows = [];
for (const e of effects) {
  for (const mode of ['pass', 'work']) {
    const wasm = new WebAssembly.Instance(module, {
      wasi_snapshot_preview1: { proc_exit: () => { throw new Error('exit'); } },
      env: { emscripten_notify_memory_growth: () => {} },
    }).exports;
    wasm._initialize();
    let number = 0;
    while (text(wasm.memory, wasm.zarn_web_effect_name(number)) !== e.name) ++number;
    const x = wasm.zarn_web_create(number, rate);
    let seed = 12345;
    e.inputs.forEach((input, k) => {
      const view = new Float32Array(wasm.memory.buffer, wasm.zarn_web_input(x, k), BLOCK);
      for (let i = 0; i < BLOCK; ++i) {
        seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
        view[i] = input.kind === 'audio' ? (seed | 0) / 2147483648 : input.value;
      }
    });
    if (mode === 'work') {
      for (let c = 0; c < wasm.zarn_web_control_count(x); ++c) {
        if (text(wasm.memory, wasm.zarn_web_control_name(x, c)) === e.working.name) wasm.zarn_web_set_control(x, c, e.working.value);
      }
    }
    rows.push({ name: e.name, mode, wasm, x, frames: BLOCK, times: [] });
  }
}
rows.push({ ...rows[0], name: 'call', mode: '-', frames: 0, times: [] });
// A round untimed first: V8 compiles a module quickly, then again, better,
// once it runs hot.
for (let r = -1; r < rounds; ++r) {
  for (const row of rows) {
    const start = process.cpuUsage();
    for (let b = 0; b < blocks; ++b) row.wasm.zarn_web_process(row.x, 0, row.frames);
    const used = process.cpuUsage(start);
    if (r >= 0) row.times.push((used.user + used.system) * 1000 / blocks);
  }
}
for (const row of rows) {
  row.times.sort((a, b) => a - b);
  console.log(`${row.name} ${row.mode} ${row.times[Math.floor(row.times.length / 2)].toFixed(1)}`);
}

// The browser side of the web benchmark (bench/web_bench.py): headless
// Chromium renders, in an OfflineAudioContext, SECONDS of noise through
// each effect's AudioWorklet (passing through, and at work), through a
// plain copy worklet (with and without four AudioParams), through no
// worklet at all, and through the six
// effects in a chain, in interleaved rounds; then plays the chain live for
// SECONDS, beside no worklet, counting the output's underruns. Prints JSON:
// {medians: {row: median seconds of rendering}, ranges: {row: [fastest,
// slowest]}, live: {row: underruns}}.
// With BASELINE_DIR, an earlier build's folder, each effect's rows come
// twice, the second time "(before)" with that build's module and
// worklet, in the same rounds.
//
//     node web_bench.mjs WEB_DIR WORK_DIR RATE SECONDS ROUNDS [BASELINE_DIR]
//
// WORK_DIR, a folder in the build tree, holds Chromium's profile.
import path from 'node:path';
import { serve, launch } from '../tests/web/browser.mjs';

const [webDir, work, rate, seconds, rounds, baselineDir] = process.argv.slice(2);
const roots = { '/': path.resolve(webDir) };
if (baselineDir) roots['/before/'] = path.resolve(baselineDir);
const { server, url } = await serve(roots);
const { browser, close } = await launch(path.join(work, 'chromium-profile'));
try {
  const page = await browser.newPage();
  await page.goto(`${url}/index.html`);
  await page.waitForFunction('window.zarnPage && window.zarnPage.ready');
  const result = await page.evaluate(async (rate, seconds, rounds, withBaseline) => {
    const { effects } = await import('/zarn-effects.js');
    // Each build's folder, its module compiled.
    const builds = [{ folder: '/', label: '' }];
    if (withBaseline) builds.push({ folder: '/before/', label: ' (before)' });
    for (const b of builds) b.module = await WebAssembly.compile(await (await fetch(`${b.folder}zarn.wasm`)).arrayBuffer());
    const frames = rate * seconds;
    const noise = new Float32Array(rate);
    let seed = 12345;
    for (let i = 0; i < noise.length; ++i) { seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0; noise[i] = (seed | 0) / 2147483648; }
    const node = (ctx, e, work, module = builds[0].module) => {
      const n = new AudioWorkletNode(ctx, `zarn-${e.name}`, {
        numberOfInputs: e.inputs.filter((i) => i.kind === 'audio').length, numberOfOutputs: 1, outputChannelCount: [1],
        channelCount: 1, channelCountMode: 'explicit', processorOptions: { module },
      });
      if (work) n.parameters.get(e.working.name).setValueAtTime(e.working.value, 0);
      return n;
    };
    // Renders one graph: `make(ctx, source)` returns the node whose output
    // is heard; the worklet is the one of the build in `folder`.
    // The graph `make(ctx, source)` in `ctx`, fed the noise in a loop, playing.
    async function play(ctx, make, folder = '/') {
      await ctx.audioWorklet.addModule(`${folder}zarn-worklet.js`);
      const buffer = ctx.createBuffer(1, noise.length, rate);
      buffer.copyToChannel(noise, 0);
      const source = ctx.createBufferSource();
      source.buffer = buffer;
      source.loop = true;
      make(ctx, source).connect(ctx.destination);
      source.start(0);
    }
    async function time(make, folder = '/') {
      const ctx = new OfflineAudioContext({ numberOfChannels: 1, length: frames, sampleRate: rate });
      await play(ctx, make, folder);
      const start = performance.now();
      await ctx.startRendering();
      return (performance.now() - start) / 1000;
    }
    const feed = (ctx, source, n) => {
      for (let k = 0; k < n.numberOfInputs; ++k) source.connect(n, 0, k);
      return n;
    };
    const copy = (name) => (ctx, s) => { const n = new AudioWorkletNode(ctx, name); s.connect(n); return n; };
    const rows = { 'no worklet': (ctx, s) => s, 'copy worklet': copy('zarn-copy'), 'copy worklet, 4 AudioParams': copy('zarn-copy-params') };
    const folders = {};
    for (const e of effects) {
      for (const work of [false, true]) {
        const mode = work ? `${e.working.name} ${e.working.value}` : 'pass';
        for (const b of builds) {
          rows[`${e.name} ${mode}${b.label}`] = (ctx, s) => feed(ctx, s, node(ctx, e, work, b.module));
          folders[`${e.name} ${mode}${b.label}`] = b.folder;
        }
      }
    }
    rows['all six in a chain, at work'] = (ctx, s) => effects.reduce((prev, e) => feed(ctx, prev, node(ctx, e, true)), s);
    const times = Object.fromEntries(Object.keys(rows).map((k) => [k, []]));
    for (let r = 0; r < rounds; ++r) for (const [k, make] of Object.entries(rows)) times[k].push(await time(make, folders[k]));
    const medians = Object.fromEntries(Object.entries(times).map(([k, t]) => [k, t.sort((a, b) => a - b)[Math.floor(t.length / 2)]]));
    // Live, as the page plays: the six in a chain, then no worklet, each
    // for `seconds`, with Chromium's count of the output's underruns.
    const live = {};
    for (const [k, make] of [['all six in a chain, at work', rows['all six in a chain, at work']], ['no worklet', rows['no worklet']]]) {
      const ctx = new AudioContext({ sampleRate: rate });
      await play(ctx, make);
      await new Promise((r) => setTimeout(r, 500));
      if (!ctx.playbackStats) {  // a Chromium before AudioContext.playbackStats
        live[k] = null;
        await ctx.close();
        continue;
      }
      const before = { events: ctx.playbackStats.underrunEvents, duration: ctx.playbackStats.underrunDuration, total: ctx.playbackStats.totalDuration };
      await new Promise((r) => setTimeout(r, seconds * 1000));
      live[k] = { underruns: ctx.playbackStats.underrunEvents - before.events, underrunSeconds: ctx.playbackStats.underrunDuration - before.duration,
        seconds: ctx.playbackStats.totalDuration - before.total };
      await ctx.close();
    }
    const ranges = Object.fromEntries(Object.entries(times).map(([k, t]) => [k, [t[0], t[t.length - 1]]]));
    return { medians, ranges, live };
  }, Number(rate), Number(seconds), Number(rounds), Boolean(baselineDir));
  console.log(JSON.stringify(result));
} finally {
  await close();
  server.close();
}

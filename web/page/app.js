// The page: a chain of zarn effects on the test loop, the user's file or
// the microphone, with pads, buttons and sliders for their controls, a
// scrolling picture of input and output, and a render of what was played
// to a WAV file. Every node is an AudioWorkletNode of zarn-worklet.js over
// zarn.wasm; this file only builds the graph and sets AudioParams.
import { effects } from './zarn-effects.js';
import { makeLoop } from './loop.js';
import { encodeWav, wavFormat } from './wav.js';

const byName = Object.fromEntries(effects.map((e) => [e.name, e]));
const audioInputs = (e) => e.inputs.filter((i) => i.kind === 'audio').length;
// gl_switch's inputs after the first play the loop's stems.
const STEMS = ['drums', 'tone', 'hats', 'kick'];
// What each value means, for the slider's label.
const UNITS = { speed: '/s', pw: '(share of the period open)', 'gap-amt': '(share cut in the gap)' };
const LONGEST_RENDER = 120;  // seconds

const $ = (id) => document.getElementById(id);
const page = {
  ctx: null, module: null, loop: null, fileBuffer: null, micStream: null,
  source: 'loop', playing: false,
  chain: [],          // {effect, values: {name: value}, held, enabled}
  graph: null,        // the live graph: {sourceNode, stemNodes, nodes, analysers}
  log: null,          // what was played since the graph was built: {start, offset, events}
};

// ------------------------------------------------------------ messages

function say(text, problem = false) {
  const status = $('status');
  status.textContent = text;
  status.classList.toggle('problem', problem);
}

window.addEventListener('unhandledrejection', (e) => {
  e.preventDefault();
  say(`Something went wrong: ${e.reason?.message ?? e.reason}`, true);
});

// --------------------------------------------------------------- chain

function slotFor(name) {
  const e = byName[name];
  const values = {};
  for (const i of e.inputs) if (i.kind !== 'audio') values[i.name] = i.value;
  for (const c of e.controls) values[c.name] = c.init;
  return { effect: name, values, held: false, enabled: true };
}

// The value that holds the effect to work ("trig" on), and the one that
// lets it go.
function working(slot) {
  const e = byName[slot.effect];
  const control = e.controls.find((c) => c.name === e.working.name);
  return { name: control.name, on: e.working.value, off: control.init, isPad: control.kind === 'checkbox' };
}

// Checks a value for a slider or a script; returns the value to use, or
// null to keep the old one.
function accepted(slot, name, value) {
  const e = byName[slot.effect];
  const range = e.inputs.find((i) => i.name === name) ?? e.controls.find((c) => c.name === name);
  if (!range) { say(`${e.name} has no control "${name}".`, true); return null; }
  const v = Number(value);
  if (!Number.isFinite(v)) { say(`${e.name} ${name}: "${value}" is not a number; it stays ${slot.values[name]}.`, true); return null; }
  if (v < range.min || v > range.max) {
    const held = Math.min(range.max, Math.max(range.min, v));
    say(`${e.name} ${name}: ${v} is outside ${range.min} to ${range.max}; set to ${held}.`, true);
    return held;
  }
  return v;
}

// Sets a value of chain place `index` now: on the live node, in the log
// for the render, and on the page.
function setValue(index, name, value) {
  const slot = page.chain[index];
  if (!slot) { say(`There is no effect at place ${index + 1} of the chain.`, true); return; }
  const v = accepted(slot, name, value);
  if (v === null) { showValues(index); return; }
  slot.values[name] = v;
  apply(index, name, v);
  showValues(index);
}

function apply(index, name, value) {
  const node = page.graph?.nodes[index];
  if (!node) return;
  const when = page.ctx.currentTime;
  node.parameters.get(name).setValueAtTime(value, when);
  page.log?.events.push({ frame: Math.max(0, Math.round((when - page.log.start) * page.ctx.sampleRate)), index, name, value });
}

function hold(index, on) {
  const slot = page.chain[index];
  if (!slot || slot.held === on || !working(slot).isPad) return;
  slot.held = on;
  const w = working(slot);
  slot.values[w.name] = on ? w.on : w.off;
  apply(index, w.name, slot.values[w.name]);
  const pad = document.querySelector(`#chain > li:nth-child(${index + 1}) .pad`);
  pad?.setAttribute('aria-pressed', String(on));
}

function setEnabled(index, on) {
  const slot = page.chain[index];
  slot.enabled = on;
  apply(index, 'enabled', on ? 1 : 0);
}

// --------------------------------------------------------------- graph

async function context() {
  if (page.ctx) return page.ctx;
  const ctx = new AudioContext();
  const [module] = await Promise.all([
    fetch('zarn.wasm').then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b)),
    ctx.audioWorklet.addModule('zarn-worklet.js'),
  ]);
  page.ctx = ctx;
  page.module = module;
  page.loop = makeLoop(ctx.sampleRate);
  $('rate').textContent = `Audio at ${ctx.sampleRate} Hz.`;
  return ctx;
}

function bufferOf(ctx, samples) {
  const b = ctx.createBuffer(1, samples.length, ctx.sampleRate);
  b.copyToChannel(samples, 0);
  return b;
}

// The chain's nodes in `ctx` after `input`, each slot's values set at time
// 0 and `events` ([{frame, index, name, value}]) at their frames; `stems`
// feed gl_switch's other inputs. Returns the nodes; the last one's output
// is the chain's.
function buildChain(ctx, input, stems, chain, events) {
  const nodes = [];
  let signal = input;
  chain.forEach((slot, index) => {
    const e = byName[slot.effect];
    const node = new AudioWorkletNode(ctx, `zarn-${e.name}`, {
      numberOfInputs: audioInputs(e), numberOfOutputs: 1, outputChannelCount: [1],
      channelCount: 1, channelCountMode: 'explicit', processorOptions: { module: page.module },
    });
    node.onprocessorerror = () => recover(`${e.name} stopped`);
    node.port.onmessage = (m) => { if (m.data.error) recover(m.data.error); };
    signal.connect(node, 0, 0);
    for (let k = 1; k < audioInputs(e); ++k) stems[(k - 1) % stems.length].connect(node, 0, k);
    for (const [name, value] of Object.entries(slot.values)) node.parameters.get(name).setValueAtTime(value, 0);
    node.parameters.get('enabled').setValueAtTime(slot.enabled ? 1 : 0, 0);
    for (const ev of events.filter((x) => x.index === index)) {
      node.parameters.get(ev.name).setValueAtTime(ev.value, Math.max(0, ev.frame - 0.25) / ctx.sampleRate);
    }
    nodes.push(node);
    signal = node;
  });
  return nodes;
}

// The source's samples for a render: the loop or the file (the microphone
// is not recorded).
function sourceSamples() {
  if (page.source === 'file' && page.fileBuffer) return page.fileBuffer;
  if (page.source === 'loop') return page.loop.mix;
  return null;
}

function stopGraph() {
  const g = page.graph;
  if (!g) return;
  for (const n of [g.sourceNode, ...g.stemNodes]) { try { n.stop?.(); } catch { /* never started */ } n.disconnect(); }
  for (const n of g.nodes) { n.port.onmessage = null; n.onprocessorerror = null; n.disconnect(); }
  page.graph = null;
}

// (Re)builds the live graph, the source going on where it was.
function startGraph() {
  const ctx = page.ctx;
  const now = ctx.currentTime;
  const previous = page.graph;
  const offset = previous ? (previous.offset + (now - previous.started)) : 0;
  stopGraph();
  let sourceNode;
  let length = 0;
  if (page.source === 'mic' && page.micStream) {
    sourceNode = ctx.createMediaStreamSource(page.micStream);
  } else {
    const samples = sourceSamples() ?? page.loop.mix;
    length = samples.length / ctx.sampleRate;
    sourceNode = ctx.createBufferSource();
    sourceNode.buffer = bufferOf(ctx, samples);
    sourceNode.loop = true;
  }
  const loopLength = page.loop.mix.length / ctx.sampleRate;
  const stemNodes = STEMS.map((s) => {
    const n = ctx.createBufferSource();
    n.buffer = bufferOf(ctx, page.loop[s]);
    n.loop = true;
    return n;
  });
  const nodes = buildChain(ctx, sourceNode, stemNodes, page.chain, []);
  const analysers = [ctx.createAnalyser(), ctx.createAnalyser()];
  for (const a of analysers) a.fftSize = 2048;
  sourceNode.connect(analysers[0]);
  const out = nodes.length ? nodes[nodes.length - 1] : sourceNode;
  out.connect(analysers[1]);
  out.connect(ctx.destination);
  const at = length ? offset % length : 0;
  sourceNode.start?.(0, at);
  for (const n of stemNodes) n.start(0, offset % loopLength);
  page.graph = { sourceNode, stemNodes, nodes, analysers, offset, started: now };
  page.log = { start: now, offset: at, stems: offset % loopLength, events: [], chain: structuredClone(page.chain) };
}

// A node that fails is rebuilt with the chain, but not over and over: a
// failure that comes back at once leaves the chain silent and says so.
const failures = [];
function recover(why) {
  const now = performance.now();
  failures.push(now);
  while (failures[0] < now - 10000) failures.shift();
  if (failures.length > 3) {
    say(`${why}; it keeps failing, so the chain stays as it is. Reload the page to start again.`, true);
    return;
  }
  say(`${why}; the chain was rebuilt and plays on.`, true);
  if (page.playing) startGraph();
}

function chainChanged() {
  drawChain();
  if (page.playing) startGraph();
}

// --------------------------------------------------------------- render

async function render() {
  const log = page.log;
  if (!log) { say('Play something first: the render repeats what you played.', true); return null; }
  const samples = sourceSamples();
  if (!samples) { say('The microphone is not recorded; choose the loop or a file to render.', true); return null; }
  const rate = page.ctx.sampleRate;
  const seconds = Math.min(LONGEST_RENDER, Math.max(0.1, (page.stoppedAt ?? page.ctx.currentTime) - log.start));
  const frames = Math.round(seconds * rate);
  const offline = new OfflineAudioContext({ numberOfChannels: 1, length: frames, sampleRate: rate });
  await offline.audioWorklet.addModule('zarn-worklet.js');
  const source = offline.createBufferSource();
  source.buffer = bufferOf(offline, samples);
  source.loop = true;
  const stems = STEMS.map((s) => {
    const n = offline.createBufferSource();
    n.buffer = bufferOf(offline, page.loop[s]);
    n.loop = true;
    return n;
  });
  const nodes = buildChain(offline, source, stems, log.chain, log.events);
  (nodes.length ? nodes[nodes.length - 1] : source).connect(offline.destination);
  source.start(0, log.offset);
  for (const n of stems) n.start(0, log.stems);
  const rendered = (await offline.startRendering()).getChannelData(0);
  const link = $('download');
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(encodeWav(rendered, rate));
  link.download = 'zarn-render.wav';
  link.textContent = `zarn-render.wav (${seconds.toFixed(1)} s)`;
  link.hidden = false;
  link.click();
  say(`Rendered ${seconds.toFixed(1)} s of what you played to zarn-render.wav.`);
  return rendered;
}

// --------------------------------------------------------------- sources

async function loadFile(file) {
  if (!file) return;
  const bytes = await file.arrayBuffer();
  if (bytes.byteLength === 0) { say(`${file.name} is empty: nothing to play.`, true); return; }
  const ctx = await context();
  let decoded;
  try {
    decoded = await ctx.decodeAudioData(bytes.slice(0));
  } catch {
    say(`${file.name} is not audio this browser can read; the sound plays on as it was.`, true);
    return;
  }
  if (decoded.length === 0) { say(`${file.name} holds no samples: nothing to play.`, true); return; }
  const mono = new Float32Array(decoded.length);
  for (let c = 0; c < decoded.numberOfChannels; ++c) {
    const channel = decoded.getChannelData(c);
    for (let i = 0; i < mono.length; ++i) mono[i] += channel[i] / decoded.numberOfChannels;
  }
  const notes = [];
  if (decoded.numberOfChannels > 1) notes.push(`its ${decoded.numberOfChannels} channels mixed to mono`);
  const format = wavFormat(bytes);
  if (format && format.rate !== ctx.sampleRate) notes.push(`resampled from ${format.rate} Hz to ${ctx.sampleRate} Hz`);
  page.fileBuffer = mono;
  page.source = 'file';
  document.querySelector('input[name="source"][value="file"]').checked = true;
  say(`Playing ${file.name} (${decoded.duration.toFixed(1)} s${notes.length ? ', ' + notes.join(', ') : ''}).`);
  if (page.playing) startGraph();
}

async function chooseSource(kind) {
  if (kind === 'mic') {
    try {
      page.micStream ??= await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch (e) {
      say(`No microphone: ${e.message}. The sound plays on as it was.`, true);
      document.querySelector(`input[name="source"][value="${page.source}"]`).checked = true;
      return;
    }
  } else if (kind === 'file' && !page.fileBuffer) {
    say('Drop a file, or choose one, to play it.');
    return;
  }
  page.source = kind;
  say(kind === 'mic' ? 'The microphone goes through the chain (headphones keep it from feeding back).'
    : kind === 'file' ? 'Playing your file.' : 'Playing the test loop.');
  if (page.playing) startGraph();
}

// --------------------------------------------------------------- view

function drawChain() {
  const list = $('chain');
  list.replaceChildren(...page.chain.map((slot, index) => effectPanel(slot, index)));
}

function element(tag, props = {}, ...children) {
  const el = Object.assign(document.createElement(tag), props);
  el.append(...children);
  return el;
}

function effectPanel(slot, index) {
  const e = byName[slot.effect];
  const w = working(slot);
  const id = `fx${index}`;
  const li = element('li', { className: 'effect' });
  const tools = element('div', { className: 'tools' });
  const tool = (text, label, action, disabled = false) => {
    const b = element('button', { type: 'button', textContent: text, disabled });
    b.setAttribute('aria-label', label);
    b.addEventListener('click', action);
    tools.append(b);
  };
  const move = (to) => () => {
    const [s] = page.chain.splice(index, 1);
    page.chain.splice(to, 0, s);
    chainChanged();
  };
  tool('↑', `Move ${e.name} up`, move(index - 1), index === 0);
  tool('↓', `Move ${e.name} down`, move(index + 1), index === page.chain.length - 1);
  tool('Remove', `Remove ${e.name} from the chain`, () => { page.chain.splice(index, 1); chainChanged(); });
  const bypass = element('input', { type: 'checkbox', checked: slot.enabled, id: `${id}-on` });
  bypass.addEventListener('change', () => setEnabled(index, bypass.checked));
  tools.append(element('label', { htmlFor: bypass.id }, bypass, ' on'));
  li.append(element('div', { className: 'head' }, element('h3', { textContent: `${index + 1}. ${e.className}` }), tools),
    element('p', { className: 'about', textContent: e.about }));

  if (w.isPad) {
    const pad = element('button', { type: 'button', className: 'pad', textContent: `hold: ${w.name}` });
    pad.setAttribute('aria-pressed', String(slot.held));
    pad.setAttribute('aria-label', `${w.name} of ${e.name}: engaged while held (key ${index + 1}, or Space here)`);
    pad.addEventListener('pointerdown', (ev) => { pad.setPointerCapture?.(ev.pointerId); hold(index, true); ev.preventDefault(); });
    for (const end of ['pointerup', 'pointercancel', 'lostpointercapture']) pad.addEventListener(end, () => hold(index, false));
    pad.addEventListener('keydown', (ev) => { if ((ev.key === ' ' || ev.key === 'Enter') && !ev.repeat) { hold(index, true); ev.preventDefault(); } });
    pad.addEventListener('keyup', (ev) => { if (ev.key === ' ' || ev.key === 'Enter') { hold(index, false); ev.preventDefault(); } });
    pad.addEventListener('blur', () => hold(index, false));
    li.append(pad);
  }
  if (e.selects) {
    const c = e.controls.find((x) => x.name === e.selects);
    const group = element('div', { className: 'sel', role: 'group' });
    group.setAttribute('aria-label', `${c.name}: the input ${e.name} passes`);
    for (let v = c.min; v <= c.max; v += c.step) {
      const label = v === 0 ? 'the chain' : STEMS[(v - 1) % STEMS.length];
      const b = element('button', { type: 'button', textContent: `${c.name} ${v}: ${label}` });
      b.setAttribute('aria-pressed', String(slot.values[c.name] === v));
      b.addEventListener('click', () => setValue(index, c.name, v));
      group.append(b);
    }
    li.append(group);
  }
  const ranges = [
    ...e.inputs.filter((i) => i.kind !== 'audio').map((i) => ({ ...i, unit: i.kind === 'length' ? 'samples' : 'of full scale', step: i.kind === 'length' ? 1 : 0.001 })),
    ...e.controls.filter((c) => c.name !== w.name && c.name !== e.selects).map((c) => ({ ...c, unit: UNITS[c.name] ?? '' })),
  ];
  for (const r of ranges) {
    const input = element('input', { type: 'range', id: `${id}-${r.name}`, min: r.min, max: r.max, step: r.step, value: slot.values[r.name] });
    input.dataset.name = r.name;
    const out = element('output', { htmlFor: input.id });
    input.addEventListener('input', () => setValue(index, r.name, input.value));
    li.append(element('div', { className: 'slider' }, element('label', { htmlFor: input.id, textContent: r.name }), input, out));
  }
  queueMicrotask(() => showValues(index));
  return li;
}

function showValues(index) {
  const slot = page.chain[index];
  const li = document.querySelector(`#chain > li:nth-child(${index + 1})`);
  if (!slot || !li) return;
  const rate = page.ctx?.sampleRate ?? 48000;
  for (const input of li.querySelectorAll('input[type="range"]')) {
    const name = input.dataset.name;
    const v = slot.values[name];
    input.value = v;
    const e = byName[slot.effect];
    const i = e.inputs.find((x) => x.name === name);
    const unit = i ? (i.kind === 'length' ? `samples (${(1000 * v / rate).toFixed(1)} ms)` : 'of full scale') : (UNITS[name] ?? '');
    input.setAttribute('aria-valuetext', `${v} ${unit}`);
    input.nextElementSibling.textContent = `${v} ${unit}`;
  }
  for (const b of li.querySelectorAll('.sel button')) b.setAttribute('aria-pressed', String(b.textContent.startsWith(`${byName[slot.effect].selects} ${slot.values[byName[slot.effect].selects]}:`)));
}

// The scrolling picture: every animation frame takes the samples played
// since the last one from each analyser, a column per `perColumn` samples,
// shaded while any trig pad is held.
const scope = { columns: [], pending: null, last: 0 };
function drawScopes() {
  requestAnimationFrame(drawScopes);
  const g = page.graph;
  const canvases = [$('scope-in'), $('scope-out')];
  // Drawn at the screen's own pixels, whatever the page's width.
  for (const canvas of canvases) {
    const w = Math.round(canvas.clientWidth * devicePixelRatio);
    const h = Math.round(canvas.clientHeight * devicePixelRatio);
    if (w > 0 && (canvas.width !== w || canvas.height !== h)) Object.assign(canvas, { width: w, height: h });
  }
  const width = canvases[0].width;
  if (g && page.playing) {
    const rate = page.ctx.sampleRate;
    const perColumn = Math.round(rate * 6 / width);  // six seconds across
    const now = page.ctx.currentTime;
    const fresh = Math.min(2048, Math.max(0, Math.round((now - (scope.last || now)) * rate)));
    scope.last = now;
    const data = g.analysers.map((a) => { const d = new Float32Array(2048); a.getFloatTimeDomainData(d); return d.subarray(2048 - fresh); });
    const held = page.chain.some((s) => s.held);
    for (let i = 0; i < fresh; ++i) {
      scope.pending ??= { lo: [1, 1], hi: [-1, -1], n: 0, held };
      const p = scope.pending;
      for (let s = 0; s < 2; ++s) { p.lo[s] = Math.min(p.lo[s], data[s][i]); p.hi[s] = Math.max(p.hi[s], data[s][i]); }
      p.held ||= held;
      if (++p.n === perColumn) { scope.columns.push(p); scope.pending = null; }
    }
    if (scope.columns.length > width) scope.columns.splice(0, scope.columns.length - width);
  }
  canvases.forEach((canvas, s) => {
    const c = canvas.getContext('2d');
    const h = canvas.height;
    c.clearRect(0, 0, width, h);
    const x0 = width - scope.columns.length;
    scope.columns.forEach((col, k) => {
      if (col.held) { c.fillStyle = 'rgba(194, 65, 12, 0.18)'; c.fillRect(x0 + k, 0, 1, h); }
      c.fillStyle = s === 0 ? '#5b5b60' : '#c2410c';
      const top = (1 - Math.min(1, col.hi[s])) * h / 2;
      const bottom = (1 - Math.max(-1, col.lo[s])) * h / 2;
      c.fillRect(x0 + k, top, 1, Math.max(1, bottom - top));
    });
    c.fillStyle = '#1d1d1f';
    c.font = `${Math.round(12 * devicePixelRatio)}px system-ui, sans-serif`;
    c.fillText(s === 0 ? 'input' : 'output', 6 * devicePixelRatio, 14 * devicePixelRatio);
  });
}

// --------------------------------------------------------------- wiring

async function togglePlay() {
  const ctx = await context();
  await ctx.resume();
  page.playing = !page.playing;
  $('play').setAttribute('aria-pressed', String(page.playing));
  $('play').textContent = page.playing ? 'Stop' : 'Play';
  if (page.playing) {
    page.stoppedAt = null;
    scope.last = 0;
    startGraph();
    say(page.chain.length ? 'Playing. Hold a trig pad.' : 'Playing, dry: add an effect to the chain.');
  } else {
    page.stoppedAt = ctx.currentTime;
    for (let i = 0; i < page.chain.length; ++i) hold(i, false);
    stopGraph();
    say('Stopped. Render WAV repeats what you played.');
  }
}

function wire() {
  const select = $('add-effect');
  for (const e of effects) select.append(element('option', { value: e.name, textContent: `${e.className}: ${e.about}` }));
  select.value = 'gl_repeat';
  $('add').addEventListener('click', () => {
    page.chain.push(slotFor(select.value));
    chainChanged();
    say(`${select.value} added at place ${page.chain.length} of the chain.`);
  });
  $('play').addEventListener('click', () => togglePlay());
  $('render').addEventListener('click', () => render());
  for (const radio of document.querySelectorAll('input[name="source"]')) radio.addEventListener('change', () => chooseSource(radio.value));
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => { e.preventDefault(); drop.classList.remove('over'); loadFile(e.dataTransfer.files[0]); });
  drop.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); $('file').click(); } });
  $('file').addEventListener('change', () => loadFile($('file').files[0]));
  // Keys 1 to 9 hold the pad of that place in the chain, outside text fields.
  const padKey = (e) => /^[1-9]$/.test(e.key) && !e.target.matches?.('input[type="text"], select') ? Number(e.key) - 1 : -1;
  window.addEventListener('keydown', (e) => { const k = padKey(e); if (k >= 0 && !e.repeat) hold(k, true); });
  window.addEventListener('keyup', (e) => { const k = padKey(e); if (k >= 0) hold(k, false); });
  page.chain.push(slotFor('gl_repeat'));
  drawChain();
  requestAnimationFrame(drawScopes);
}

wire();
// For scripts and tests: the page's own operations.
window.zarnPage = {
  setValue, hold, setEnabled, render, loadFile, togglePlay,
  get chain() { return page.chain; }, get log() { return page.log; }, get ctx() { return page.ctx; },
  get playing() { return page.playing; }, get source() { return page.source; }, loop: () => page.loop, ready: true,
  // The output's level now, RMS over the analyser's window.
  level() {
    if (!page.graph) return 0;
    const d = new Float32Array(2048);
    page.graph.analysers[1].getFloatTimeDomainData(d);
    return Math.sqrt(d.reduce((s, v) => s + v * v, 0) / d.length);
  },
};

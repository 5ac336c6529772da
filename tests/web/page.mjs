// The page as a person uses it, in headless Chromium: no console error, no
// request beyond its own folder; it plays the test loop, an effect goes
// into the chain, a slider moves, the trig pad is held and let go by the
// mouse, and the WAV render of what was played differs from the dry loop
// exactly where the pad was held. Then hostile input: files that are not
// audio, empty, mono, 6-channel, at 8 and 192 kHz, and values set by
// script that are not numbers or far outside the range: each gets a clear
// message, and the audio plays on. Then all six effects in the chain, the
// switch's buttons, a pad held by its key and the microphone as the
// source. Screenshots (desktop, the whole chain, phone width) stay in the
// work folder.
//
//     node page.mjs WEB_DIR WORK_DIR
import fs from 'node:fs';
import path from 'node:path';
import { serve, launch, watchedPage } from './browser.mjs';

const [webDir, work] = process.argv.slice(2);
fs.rmSync(work, { recursive: true, force: true });
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads, { recursive: true });

const failures = [];
const check = (ok, what) => { console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`); if (!ok) failures.push(what); };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A 16-bit PCM WAV of `channels` channels at `rate` Hz: a 440 Hz tone.
function wav(channels, rate, seconds) {
  const frames = Math.round(rate * seconds);
  const data = frames * channels * 2;
  const b = Buffer.alloc(44 + data);
  b.write('RIFF', 0); b.writeUInt32LE(36 + data, 4); b.write('WAVE', 8); b.write('fmt ', 12);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(channels, 22); b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * channels * 2, 28); b.writeUInt16LE(channels * 2, 32); b.writeUInt16LE(16, 34);
  b.write('data', 36); b.writeUInt32LE(data, 40);
  for (let i = 0; i < frames; ++i) {
    for (let c = 0; c < channels; ++c) b.writeInt16LE(Math.round(8000 * Math.sin(2 * Math.PI * 440 * i / rate)), 44 + (i * channels + c) * 2);
  }
  return b;
}

const { server, url, requests } = await serve({ '/': path.resolve(webDir) });
// Chromium's own microphone: a tone, allowed without asking.
const { browser, close } = await launch(path.join(work, 'chromium-profile'), ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream']);
try {
  const { page, problems } = await watchedPage(browser);
  const elsewhere = [];
  page.on('request', (r) => { if (!/^(data|blob):/.test(r.url()) && !r.url().startsWith(url)) elsewhere.push(r.url()); });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.setViewport({ width: 1000, height: 1400 });
  await page.goto(`${url}/index.html`);
  await page.waitForFunction('window.zarnPage && window.zarnPage.ready');
  const status = () => page.$eval('#status', (e) => e.textContent);
  const playing = () => page.evaluate(() => zarnPage.playing && zarnPage.ctx.state === 'running');

  // Plays the loop, then gl_crush joins the chain after gl_repeat.
  await page.click('#play');
  await page.waitForFunction(() => zarnPage.playing && zarnPage.level() > 0.01, { timeout: 10000 });
  check(await playing(), 'the test loop plays');
  await page.select('#add-effect', 'gl_crush');
  await page.click('#add');
  await page.waitForFunction(() => zarnPage.chain.length === 2 && document.querySelectorAll('#chain > li').length === 2);
  check(true, 'gl_crush added to the chain');

  // The length slider of gl_repeat, moved by the keyboard.
  const slider = '#chain > li:nth-child(1) input[type="range"]';
  const before = await page.evaluate(() => zarnPage.chain[0].values.length);
  await page.focus(slider);
  for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowLeft');
  const after = await page.evaluate(() => zarnPage.chain[0].values.length);
  check(after === before - 5, `the length slider moved from ${before} to ${after}`);

  // The trig pad held by the mouse for 0.8 s.
  await sleep(600);
  const pad = await page.$('#chain > li:nth-child(1) .pad');
  const box = await pad.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await sleep(300);
  check(await page.$eval('#chain > li:nth-child(1) .pad', (e) => e.getAttribute('aria-pressed')) === 'true', 'the pad shows it is held');
  await page.screenshot({ path: path.join(work, 'screenshot.png') });
  await sleep(500);
  await page.mouse.up();
  await sleep(700);
  check(await page.$eval('#chain > li:nth-child(1) .pad', (e) => e.getAttribute('aria-pressed')) === 'false', 'the pad is let go');
  await page.click('#play');  // stop

  // The render: a WAV download of what was played.
  await page.click('#render');
  const file = path.join(downloads, 'zarn-render.wav');
  for (let i = 0; i < 300 && !fs.existsSync(file); ++i) await sleep(100);
  check(fs.existsSync(file), 'the render is downloaded as zarn-render.wav');
  const bytes = fs.readFileSync(file);
  const rendered = new Float32Array(bytes.buffer.slice(bytes.byteOffset + 44, bytes.byteOffset + bytes.length));
  const { dry, offset, trig } = await page.evaluate(() => ({
    dry: Array.from(zarnPage.loop().mix), offset: zarnPage.log.offset,
    trig: zarnPage.log.events.filter((e) => e.index === 0 && e.name === 'trig').map((e) => [e.frame, e.value]),
  }));
  const rate = await page.evaluate(() => zarnPage.ctx.sampleRate);
  const start = Math.round(offset * rate);
  const differs = [];
  for (let i = 0; i < rendered.length; ++i) {
    const d = Math.fround(dry[(start + i) % dry.length]);
    if (!Object.is(rendered[i], d)) differs.push(i);
  }
  check(trig.length === 2 && trig[0][1] === 1 && trig[1][1] === 0, `the log holds the pad's on and off: ${JSON.stringify(trig)}`);
  if (trig.length === 2) {
    const [on, off] = [trig[0][0], trig[1][0]];
    // gl_repeat's first pass of the loop is the input it records: the
    // output leaves the dry loop one loop length after the pad goes down.
    check(differs.length > 0 && differs[0] === on + after,
      `the render differs from the dry loop from one loop (${after} samples) after the pad was held at ${on} (first difference ${differs[0]})`);
    check(differs.length > 0 && differs[differs.length - 1] < off,
      `and not after it was let go, ${off} (last difference ${differs[differs.length - 1]}, ${differs.length} of ${rendered.length} frames differ)`);
  }

  // Hostile input, while the loop plays.
  await page.click('#play');
  await page.waitForFunction(() => zarnPage.playing && zarnPage.level() > 0.01, { timeout: 10000 });
  const files = [
    ['not-audio.wav', Buffer.from('this is not a sound\n'.repeat(50)), /not audio/],
    ['empty.wav', Buffer.alloc(0), /empty/],
    ['mono.wav', wav(1, 48000, 0.5), /Playing mono\.wav/],
    ['six.wav', wav(6, 48000, 0.5), /6 channels mixed to mono/],
    ['8k.wav', wav(2, 8000, 0.5), /resampled from 8000 Hz/],
    ['192k.wav', wav(1, 192000, 0.5), /resampled from 192000 Hz/],
  ];
  const input = await page.$('#file');
  for (const [name, content, expected] of files) {
    const p = path.join(work, name);
    fs.writeFileSync(p, content);
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
    await input.uploadFile(p);
    await page.waitForFunction(() => document.getElementById('status').textContent !== '', { timeout: 10000 });
    await sleep(300);
    const text = await status();
    check(expected.test(text), `${name}: "${text}"`);
    check(await playing() && await page.evaluate(() => zarnPage.level() > 0.001), `${name}: the audio plays on`);
  }
  const values = [
    [NaN, /not a number/], [1e12, /outside/], [-Infinity, /not a number/], ['12abc', /not a number/],
  ];
  for (const [value, expected] of values) {
    await page.evaluate((v) => zarnPage.setValue(0, 'length', v), value);
    const text = await status();
    check(expected.test(text), `length set by script to ${value}: "${text}"`);
    check(await playing(), `length ${value}: the audio plays on`);
  }
  await page.$eval(slider, (e) => { e.value = 'NaN'; e.dispatchEvent(new Event('input')); });
  check(Number.isFinite(await page.evaluate(() => zarnPage.chain[0].values.length)), 'a slider set to NaN by script keeps a number');
  await sleep(300);
  check(await playing() && await page.evaluate(() => zarnPage.level() > 0.001), 'after all that, the audio plays on');

  // Every effect in the chain: the switch's sel buttons, a pad held by its
  // key, the microphone (Chromium's fake one) as the source.
  for (const name of ['gl_switch', 'gl_brake', 'gl_chop', 'gl_rewind']) {
    await page.select('#add-effect', name);
    await page.click('#add');
  }
  await page.waitForFunction(() => document.querySelectorAll('#chain > li').length === 6);
  const sel = await page.$$('#chain > li:nth-child(3) .sel button');
  await sel[2].click();
  check(await page.evaluate(() => zarnPage.chain[2].values.sel) === 2 &&
    await page.$eval('#chain > li:nth-child(3) .sel button:nth-child(3)', (e) => e.getAttribute('aria-pressed')) === 'true',
  'a sel button of gl_switch picks its input');
  await page.focus('#play');
  await page.keyboard.down('4');
  await sleep(300);
  check(await page.$eval('#chain > li:nth-child(4) .pad', (e) => e.getAttribute('aria-pressed')) === 'true', 'key 4 holds the pad of the fourth effect');
  await page.keyboard.up('4');
  check(await page.$eval('#chain > li:nth-child(4) .pad', (e) => e.getAttribute('aria-pressed')) === 'false', 'and lets it go');
  await page.click('input[name="source"][value="mic"]');
  await sleep(1000);
  check(await page.evaluate(() => zarnPage.source) === 'mic' && /microphone/.test(await status()) && await playing() &&
    await page.evaluate(() => zarnPage.level() > 0.001), `the microphone plays through all six: "${await status()}"`);
  await page.screenshot({ path: path.join(work, 'screenshot-chain.png'), fullPage: true });

  // Phone width: nothing wider than the screen.
  await page.setViewport({ width: 375, height: 1600 });
  await sleep(300);
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  check(overflow <= 0, `readable at phone width (${overflow} px too wide)`);
  await page.screenshot({ path: path.join(work, 'screenshot-phone.png'), fullPage: true });
  // Every control labelled.
  const unlabelled = await page.evaluate(() => [...document.querySelectorAll('input, select, button')]
    .filter((e) => e.type !== 'file' && !(e.labels?.length || e.getAttribute('aria-label') || e.textContent.trim()))
    .map((e) => e.outerHTML.slice(0, 80)));
  check(unlabelled.length === 0, `every control has a label ${unlabelled.join(' ')}`);

  for (const p of problems) check(false, p);
  check(elsewhere.length === 0, `no request beyond the page's folder ${elsewhere.join(' ')}`);
  console.log(`requests: ${[...new Set(requests)].join(' ')}`);
} finally {
  await close();
  server.close();
}
console.log(`screenshots: ${path.join(work, 'screenshot.png')} ${path.join(work, 'screenshot-phone.png')}`);
if (failures.length) {
  console.log(`${failures.length} failures`);
  process.exit(1);
}

// What the browser tests share: a local server for the built page
// (<build>/web at "/") and the tests' own pages (tests/web at "/test/"),
// and Debian's Chromium, headless, driven by puppeteer-core.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.png': 'image/png', '.svg': 'image/svg+xml', '.wav': 'audio/wav',
  '.json': 'application/json',
};

// Serves `roots` ({"/": folder, "/test/": folder}) on 127.0.0.1; the
// longest matching prefix wins. Resolves to {server, url, requests}:
// every request is logged, so a test can check the page fetched nothing
// from elsewhere.
export function serve(roots) {
  const requests = [];
  const prefixes = Object.keys(roots).sort((a, b) => b.length - a.length);
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    requests.push(url.pathname);
    const prefix = prefixes.find((p) => url.pathname.startsWith(p));
    const file = path.join(roots[prefix], decodeURIComponent(url.pathname.slice(prefix.length)) || 'index.html');
    if (!file.startsWith(roots[prefix]) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    resolve({ server, url: `http://127.0.0.1:${server.address().port}`, requests });
  }));
}

// Chromium without a screen, a fresh profile in `profile` (a folder of the
// caller's work folder in the build tree, so that a run that throws leaves
// nothing elsewhere) and no traffic of its own; puppeteer-core from the
// build folder's node_modules (NODE_MODULES).
export async function launch(profile, extraArgs = []) {
  const require = createRequire(path.join(process.env.NODE_MODULES, 'x.js'));
  const puppeteer = require('puppeteer-core');
  fs.rmSync(profile, { recursive: true, force: true });
  fs.mkdirSync(profile, { recursive: true });
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${profile}`, '--autoplay-policy=no-user-gesture-required', ...extraArgs],
  });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// A page that records every console error and uncaught exception.
export async function watchedPage(browser) {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console error: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`exception: ${e.message}`));
  return { page, problems };
}

// The page's first contentful paint in Chromium through `fissora serve`,
// side by side with a static page of the same markup and style served by the
// same server: the page itself without its scripts (their requests are
// refused; its header, side bar and action bar are plain markup, only the
// content pane is drawn by script).
// Every load is cold (a new browser context). Rounds alternate page, static,
// page, static ... after one untimed load of each.
//
// node bench/serve_page.mjs FISSORA ROUNDS   (run by bench/serve_page.sh)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'browser', 'package.json'));
const { chromium } = require('playwright-core');

const [fissora, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText) || 7;

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'fissora-page-bench-'));
const env = { ...process.env, HOME: home, APPDATA: path.join(home, 'appdata'),
  XDG_DATA_HOME: path.join(home, 'data'), XDG_CONFIG_HOME: path.join(home, 'config') };
fs.mkdirSync(env.APPDATA, { recursive: true });
const server = spawn(fissora, ['serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((resolve, reject) => {
  let out = '';
  server.stdout.on('data', (d) => {
    out += d;
    const m = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/.exec(out);
    if (m) resolve(m[0]);
  });
  server.on('exit', (code) => reject(new Error('fissora serve ended with ' + code)));
});

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});

async function load(scripts) {
  const context = await browser.newContext({ viewport: { width: 1180, height: 800 }, locale: 'zh-CN' });
  // The static page: the same document and style, its scripts never fetched.
  if (!scripts) await context.route(/\.js(\?|$)/, (route) => route.abort());
  const page = await context.newPage();
  let requests = 0;
  let bytes = 0;
  page.on('requestfinished', (req) => { requests += 1; });
  page.on('response', (res) => {
    const length = Number(res.headers()['content-length']);
    if (length) bytes += length;
  });
  await page.goto(url, { waitUntil: 'load' });
  const fcp = await page.evaluate(() => new Promise((resolve) => {
    const seen = () => performance.getEntriesByName('first-contentful-paint')[0];
    const t0 = performance.now();
    const look = () => (seen() ? resolve(seen().startTime) : performance.now() - t0 > 10000 ? resolve(-1)
      : requestAnimationFrame(look));
    look();
  }));
  let usable = -1;
  if (scripts) {
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 60000 });
    usable = await page.evaluate(() => performance.now());
  }
  await context.close();
  return { fcp, usable, requests, bytes };
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2; };

await load(true);
await load(false);
const app = [], still = [];
for (let r = 1; r <= rounds; r++) {
  const a = await load(true);
  const s = await load(false);
  app.push(a); still.push(s);
  console.log(`round ${r}: first contentful paint page ${a.fcp.toFixed(0)} ms (usable ${a.usable.toFixed(0)} ms, ` +
    `${a.requests} requests, ${(a.bytes / 1024).toFixed(0)} KB)   static ${s.fcp.toFixed(0)} ms (${s.requests} requests, ` +
    `${(s.bytes / 1024).toFixed(0)} KB)   ratio ${(a.fcp / s.fcp).toFixed(3)}`);
}
const ma = median(app.map((x) => x.fcp)), ms = median(still.map((x) => x.fcp));
console.log(`first contentful paint median: page ${ma.toFixed(0)} ms   static ${ms.toFixed(0)} ms   ratio ${(ma / ms).toFixed(3)}` +
  `   aim <= 1.2: ${ma / ms <= 1.2 ? 'met' : 'NOT met'}`);
console.log(`usable (page ready) median: ${median(app.map((x) => x.usable)).toFixed(0)} ms;` +
  ` requests per load: ${app[0].requests}`);
await browser.close();
server.kill('SIGINT');
fs.rmSync(home, { recursive: true, force: true });

// The page's long tasks with long lists, in real Chromium through
// `fissora serve` (run by page_lists.sh, which says what it measures).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..');
const require = createRequire(path.join(repo, 'tests', 'browser', 'package.json'));
const { chromium } = require('playwright-core');

const [fissora, work, filesArg, roundsArg] = process.argv.slice(2);
const FILES = Number(filesArg) || 1500;
const ROUNDS = Number(roundsArg) || 3;
const AIM_MS = 50;

function startServer() {
  const home = path.join(work, 'home');
  fs.mkdirSync(path.join(home, 'appdata'), { recursive: true });
  const env = {
    ...process.env, HOME: home, APPDATA: path.join(home, 'appdata'), XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
  };
  const child = spawn(fissora, ['serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/.exec(out);
      if (m) resolve({ url: m[0], child });
    });
    child.on('exit', (code) => reject(new Error('fissora serve ended with ' + code)));
  });
}

// Each file is empty: the job refuses it at once ("空文件"), so the page gets
// a 1,500-file job's events (files, progress, two log lines a file) in seconds.
function makeSources(dir) {
  fs.mkdirSync(dir, { recursive: true });
  for (let i = 1; i <= FILES; i++) fs.writeFileSync(path.join(dir, `素材_${String(i).padStart(4, '0')}.mp4`), '');
}

// Long tasks (over 50 ms, as Chromium reports them) and the time to the next
// frame, taken in the page around one step.
async function measure(page, step) {
  await page.evaluate(() => {
    window.__long = [];
    if (!window.__obs) {
      window.__obs = new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__long.push(e.duration); });
      window.__obs.observe({ type: 'longtask' });
    }
  });
  const frame = await step();
  await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
  const long = await page.evaluate(() => window.__long.slice());
  return { longest: long.length ? Math.max(...long) : 0, count: long.length, frame };
}

const toNextFrame = (page, fn) => page.evaluate(async (src) => {
  const t0 = performance.now();
  (0, eval)(src)();
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return performance.now() - t0;
}, fn.toString());

async function scrollThrough(page, selector) {
  return page.evaluate(async (sel) => {
    const box = document.querySelector(sel);
    const t0 = performance.now();
    box.scrollTop = 0;
    await new Promise((r) => requestAnimationFrame(r));
    for (let i = 0; i < 40; i++) {
      box.scrollTop += box.scrollHeight / 40;
      await new Promise((r) => requestAnimationFrame(r));
    }
    return (performance.now() - t0) / 41;
  }, selector);
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

const src = path.join(work, 'src');
const dst = path.join(work, 'dst');
makeSources(src);
const server = await startServer();
const context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  viewport: { width: 1180, height: 800 },
  locale: 'zh-CN',
});
const results = {};
const note = (name, r) => { (results[name] = results[name] || []).push(r); };
try {
  const page = context.pages()[0] || await context.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 60000 });
  for (let round = 1; round <= ROUNDS; round++) {
    fs.rmSync(dst, { recursive: true, force: true });
    await page.evaluate(({ src, dst }) => {
      window.ZMApp.store.set({ fissionCount: 1, fission: { watermark: false } });
      window.ZMApp.setDirs(src, dst);
      window.ZMApp.goto('fission');
    }, { src, dst });
    note('job of ' + FILES + ' files', await measure(page, async () => {
      await page.click('#start');
      await page.waitForFunction(() => !document.getElementById('start').disabled, null, { timeout: 600000 });
      return null;
    }));
    note('to the log page (long log)', await measure(page, () => toNextFrame(page, () => window.ZMApp.goto('log'))));
    note('scroll the log', await measure(page, () => scrollThrough(page, '#logView')));
    note('back to the fission page', await measure(page, () => toNextFrame(page, () => window.ZMApp.goto('fission'))));
    note('scroll the file list', await measure(page, () => scrollThrough(page, '#jobFiles')));
    // The same job again, followed on the log page.
    note('job of ' + FILES + ' files, log page shown', await measure(page, async () => {
      await page.evaluate(() => window.ZMApp.goto('log'));
      await page.evaluate(() => window.ZMApp.goto('fission'));
      await page.click('#start');
      await page.evaluate(() => window.ZMApp.goto('log'));
      await page.waitForFunction(() => !document.getElementById('start').disabled, null, { timeout: 600000 });
      await page.evaluate(() => window.ZMApp.goto('fission'));
      return null;
    }));
  }
  const lines = await page.evaluate(async () => {
    window.ZMApp.goto('log');
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return document.querySelectorAll('#logView .log-line').length;
  });
  console.log(`log lines drawn at the end: ${lines}`);
} finally {
  await context.close();
  server.child.kill('SIGINT');
}
let met = true;
for (const [name, rs] of Object.entries(results)) {
  const longest = rs.map((r) => r.longest);
  const frames = rs.map((r) => r.frame).filter((x) => typeof x === 'number');
  const m = median(longest);
  if (m > AIM_MS) met = false;
  const frameText = frames.length ? `; to next frame (median) ${median(frames).toFixed(0)} ms` : '';
  console.log(`${name}: longest task per round ${longest.map((x) => x.toFixed(0)).join(' / ')} ms, median ${m.toFixed(0)} ms` +
    ` (aim <= ${AIM_MS} ms: ${m <= AIM_MS ? 'met' : 'NOT met'}); long tasks ${rs.map((r) => r.count).join('/')}${frameText}`);
}
process.exitCode = met ? 0 : 1;

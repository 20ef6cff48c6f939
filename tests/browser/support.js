// Shared by the browser tests: a real `fissora serve` on a free port with its
// own data folders, headless Debian Chromium through playwright-core, tiny
// clips made by ffmpeg from lavfi sources, screenshots into the build folder.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');
export const buildDir = process.env.FISSORA_BUILD_DIR || path.join(repoRoot, 'build');
export const fissoraBin = process.env.FISSORA_BIN || path.join(buildDir, 'fissora');

// A copy of the program in `dir`, with the libraries it loads from beside
// itself (the HTTP parts that serve needs, the window); returns its path.
export function copyProgram(dir) {
  const bin = path.join(dir, 'fissora');
  fs.copyFileSync(fissoraBin, bin);
  fs.chmodSync(bin, 0o755);
  const from = path.dirname(fissoraBin);
  for (const name of fs.readdirSync(from)) {
    if (/^libfissora-.*\.so$/.test(name)) fs.copyFileSync(path.join(from, name), path.join(dir, name));
  }
  return bin;
}
export const screenshotDir = path.join(buildDir, 'screenshots');

export const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Starts `fissora serve`; resolves once it printed its address. `bin` runs
// another copy of the program (one placed where no ffmpeg is near, say).
export async function startServer(extraEnv = {}, { bin = fissoraBin } = {}) {
  const home = tempDir('fissora-home-');
  const env = {
    ...process.env,
    HOME: home,
    APPDATA: path.join(home, 'appdata'),
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    ...extraEnv,
  };
  fs.mkdirSync(env.APPDATA, { recursive: true });
  const child = spawn(bin, ['serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('fissora serve printed no address: ' + out + err)), 15000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/.exec(out);
      if (m) { clearTimeout(timer); resolve(m[0]); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error('fissora serve ended with ' + code + ': ' + err)); });
  });
  const u = new URL(url);
  return {
    url,
    origin: u.origin,
    port: Number(u.port),
    token: u.searchParams.get('token'),
    home,
    env,
    stderr: () => err,
    async stop() {
      if (child.exitCode !== null) return child.exitCode;
      const ended = new Promise((r) => child.once('exit', (code, sig) => r(code ?? sig)));
      child.kill('SIGINT');
      const t = setTimeout(() => child.kill('SIGKILL'), 10000);
      const code = await ended;
      clearTimeout(t);
      return code;
    },
  };
}

export async function launchBrowser() {
  const profile = tempDir('fissora-chromium-');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1180, height: 800 },
    locale: 'zh-CN',
  });
  return context;
}

// Opens the page and waits until it has shown its first page.
export async function openPage(context, server) {
  const page = context.pages()[0] || await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.problems = problems;
  await page.goto(server.url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 60000 });
  return page;
}

// What most test files run against: `fissora serve` (env and bin as
// startServer takes them), Chromium, and the page opened with its token
// (none with open: false, for tests that open their own tabs). close() ends
// both; when a step fails, what was started is closed before the error goes on.
export async function startSession(env = {}, { bin, open = true } = {}) {
  const server = await startServer(env, { bin });
  let context;
  try {
    context = await launchBrowser();
    const page = open ? await openPage(context, server) : undefined;
    return {
      server,
      context,
      page,
      async close() {
        await context.close();
        await server.stop();
      },
    };
  } catch (e) {
    await context?.close();
    await server.stop();
    throw e;
  }
}

export async function screenshot(page, name) {
  fs.mkdirSync(screenshotDir, { recursive: true });
  const file = path.join(screenshotDir, name + '.png');
  await page.screenshot({ path: file, fullPage: false });
  return file;
}

// Writes `count` tiny clips (320x180, with sound) into `dir`.
export function makeClips(dir, count, { seconds = 0.5, size = '320x180', rate = 25 } = {}) {
  fs.mkdirSync(dir, { recursive: true });
  const files = [];
  for (let i = 1; i <= count; i++) {
    const file = path.join(dir, `clip${i}.mp4`);
    execFileSync('ffmpeg', [
      '-hide_banner', '-loglevel', 'error', '-y',
      '-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=${rate}:duration=${seconds}`,
      '-f', 'lavfi', '-i', `sine=frequency=${300 + 100 * i}:sample_rate=44100:duration=${seconds}`,
      '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', file,
    ]);
    files.push(file);
  }
  return files;
}

export function listFiles(dir) {
  const out = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p); else out.push(path.relative(dir, p));
    }
  };
  if (fs.existsSync(dir)) walk(dir);
  return out.sort();
}

// A fission setting that runs quickly and needs no network: no watermark
// (it may download images), software encoder, the clips' own size. Set
// through the page's store, as the page's own controls set it.
export async function quickFissionSettings(page, src, dst, { count = 2, extra = {}, quality = {} } = {}) {
  await page.evaluate(({ src, dst, count, extra, quality }) => {
    window.ZMApp.store.set({
      fissionCount: count,
      fission: { watermark: false, ...extra },
      quality: { resolutionMode: 'custom', customW: 320, customH: 180, encoder: 'libx264', preset: 'fast', ...quality },
    });
    window.ZMApp.setDirs(src, dst);
    window.ZMApp.goto('fission');
  }, { src, dst, count, extra, quality });
}

// The settings as the page stored them for its next start.
export async function storedSettings(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('zm-fissora-v2')));
}

// A job runs from the click on the start button until its end: the start
// button is disabled exactly that long.
export async function isRunning(page) {
  return page.locator('#start').isDisabled();
}

// Every row of a list that draws only the rows in view (the file list, the
// run log), as a person scrolling it from top to bottom sees them, in order:
// [{cls, text, parts}] of the rows matching `rowSel`. The list's scroll position is
// put back afterwards.
export async function scrolledRows(page, boxSel, rowSel) {
  return page.evaluate(async ([boxSel, rowSel]) => {
    const box = document.querySelector(boxSel);
    if (!box) return [];
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const seen = new Map();
    const take = () => {
      for (const r of box.querySelectorAll(':scope > ' + rowSel)) {
        const key = r.dataset.row !== undefined ? Number(r.dataset.row) : seen.size;
        // Each part of the row by its first class ("jf-name": "clip1.mp4").
        const parts = {};
        for (const c of r.children) if (c.classList.length) parts[c.classList[0]] = c.textContent;
        seen.set(key, { cls: r.className, text: r.textContent, parts });
      }
    };
    // Lines that came just now are drawn within a frame or two: wait until the list holds still.
    const state = () => box.scrollTop + ':' + box.scrollHeight + ':' + box.children.length;
    for (let i = 0, last = ''; i < 30; i++) {
      await frame();
      const now = state();
      if (now === last) break;
      last = now;
    }
    const was = box.scrollTop;
    box.scrollTop = 0;
    await frame();
    take();
    for (let guard = 0; guard < 100000; guard++) {
      const before = box.scrollTop;
      box.scrollTop = before + Math.max(40, box.clientHeight * 0.8);
      await frame();
      take();
      if (box.scrollTop === before) break;
    }
    box.scrollTop = was;
    await frame();
    return Array.from(seen.entries()).sort((a, b) => a[0] - b[0]).map(([, v]) => v);
  }, [boxSel, rowSel]);
}

// The job panel's file rows, top to bottom.
export async function jobFileRows(page) {
  return scrolledRows(page, '#jobFiles', '.jf');
}

// The run log's lines as the log page shows them, top to bottom.
export async function logRows(page) {
  return scrolledRows(page, '#logView', '.log-line, .log-gap');
}

export async function logTexts(page) {
  return (await logRows(page)).filter((r) => r.cls.startsWith('log-line')).map((r) => r.text);
}

export async function waitForIdle(page, timeout = 120000) {
  await page.waitForFunction(() => !document.getElementById('start').disabled, null, { timeout });
}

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

const [fissora, work, filesArg, roundsArg, traceDir] = process.argv.slice(2);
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

// With --trace: a Chromium trace of each step, kept in the trace folder, and
// what ran inside each long task of the renderer's main thread, by the time
// spent in each kind of work (script by function, style, layout, GC...).
const TRACE_CATEGORIES = [
  'toplevel', 'devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8', 'v8.execute',
  'blink.user_timing', 'disabled-by-default-devtools.timeline.frame',
];
let tracing = null;
let traceSeq = 0;

async function traceStart(page) {
  if (!traceDir) return;
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', (d) => { for (const e of d.value) events.push(e); });
  // The script's own time by function, sampled beside the trace (the same clock).
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: TRACE_CATEGORIES }, transferMode: 'ReportEvents' });
  await cdp.send('Profiler.start');
  tracing = { cdp, events };
}

async function traceStop(name) {
  if (!tracing) return;
  const { cdp, events } = tracing;
  tracing = null;
  const { profile } = await cdp.send('Profiler.stop');
  const done = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
  await cdp.send('Tracing.end');
  await done;
  await cdp.detach();
  traceSeq += 1;
  const file = path.join(traceDir, `${String(traceSeq).padStart(2, '0')}-${name.replace(/[^\w]+/g, '_')}.json`);
  fs.writeFileSync(file, JSON.stringify({ traceEvents: events }));
  fs.writeFileSync(file.replace(/\.json$/, '.cpuprofile'), JSON.stringify(profile));
  for (const line of longTaskBreakdown(events, profile)) console.log('  ' + line);
}

// The time of each kind of work inside one task, with nothing nested counted
// twice (the self time of each event), the heaviest first; null for a task of
// this script's own.
function selfTimes(own, top) {
  const end = top.ts + top.dur;
  const inside = own.filter((e) => e !== top && e.ts >= top.ts && e.ts + e.dur <= end);
  // Starting the profiler is this script's own work, not the page's.
  if (inside.some((e) => e.name === 'CpuProfiler::StartProfiling')) return null;
  // Self time: each event's time less that of the events directly inside it.
  const self = new Map();
  const stack = [];
  const label = (e) => {
    const d = e.args && e.args.data;
    if (e.name === 'FunctionCall' && d) return `FunctionCall ${d.functionName || '(anonymous)'} ${String(d.url || '').split('/').pop()}:${d.lineNumber + 1}`;
    if (e.name === 'EventDispatch' && d) return `EventDispatch ${d.type}`;
    return e.name;
  };
  const add = (e, t) => { const k = label(e); self.set(k, (self.get(k) || 0) + t); };
  // The thread's own running time where the trace has it: time spent
  // waiting for a processor counts for nothing.
  const spent = (e) => (typeof e.tdur === 'number' ? e.tdur : e.dur);
  let topSelf = spent(top);
  const entries = [];
  for (const e of inside) {
    while (stack.length && stack[stack.length - 1].ev.ts + stack[stack.length - 1].ev.dur <= e.ts) stack.pop();
    const parent = stack[stack.length - 1];
    if (parent) parent.selfLeft -= spent(e); else topSelf -= spent(e);
    const entry = { ev: e, selfLeft: spent(e) };
    stack.push(entry);
    entries.push(entry);
  }
  for (const { ev, selfLeft } of entries) add(ev, Math.max(0, selfLeft));
  self.set('(task, not in any event)', topSelf);
  const parts = [...self.entries()].filter(([, t]) => t >= 1000).sort((a, b) => b[1] - a[1])
    .map(([k, t]) => `${(t / 1000).toFixed(1)} ${k}`);
  return parts;
}

// What the page's main thread did in one step: the three tasks that took the
// processor longest, and each task over 50 ms with its length against its
// time on the processor and the script functions sampled inside it.
function longTaskBreakdown(events, profile) {
  const main = events.find((e) => e.name === 'thread_name' && e.args && e.args.name === 'CrRendererMain');
  if (!main) return ['(no renderer main thread in the trace)'];
  const own = events.filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && typeof e.dur === 'number')
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const lines = [];
  // The outermost task events (a task may be recorded under two names, one inside the other).
  const tops = [];
  for (const e of own.filter((x) => x.name === 'ThreadControllerImpl::RunTask' || x.name === 'RunTask')) {
    const last = tops[tops.length - 1];
    if (last && e.ts < last.ts + last.dur) continue;
    tops.push(e);
  }
  // The tasks that took the processor longest, long or not, by what they ran.
  const heaviest = tops.filter((t) => typeof t.tdur === 'number').sort((a, b) => b.tdur - a.tdur).slice(0, 3);
  for (const t of heaviest) {
    const parts = selfTimes(own, t);
    if (parts) lines.push(`busiest: ${(t.tdur / 1000).toFixed(1)} ms on the processor of ${(t.dur / 1000).toFixed(1)}: ${parts.slice(0, 5).join('; ')}`);
  }
  for (const top of tops) {
    if (top.dur < AIM_MS * 1000) continue;
    const end = top.ts + top.dur;
    const parts = selfTimes(own, top);
    if (!parts) continue;
    // Wall time against the thread's own running time: a task that ran a
    // fraction of its length waited for a processor (a busy machine).
    const cpu = typeof top.tdur === 'number' ? `, on the processor ${(top.tdur / 1000).toFixed(0)} ms` : '';
    lines.push(`long task ${(top.dur / 1000).toFixed(0)} ms${cpu}: ${parts.join('; ')}`);
    if (profile) lines.push('  sampled script (self, ms): ' + sampledSelf(profile, top.ts, end));
  }
  return lines;
}

// The samples of a profile between two times, by the function on top (with its caller).
function sampledSelf(profile, from, to) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children || []) parent.set(c, n.id);
  const name = (n) => `${n.callFrame.functionName || '(anonymous)'}${n.callFrame.url ? ' ' + n.callFrame.url.split('/').pop() + ':' + (n.callFrame.lineNumber + 1) : ''}`;
  const self = new Map();
  let t = profile.startTime;
  for (let i = 0; i < profile.samples.length; i++) {
    t += profile.timeDeltas[i];
    const next = i + 1 < profile.samples.length ? t + profile.timeDeltas[i + 1] : profile.endTime;
    if (t < from || t > to) continue;
    const n = byId.get(profile.samples[i]);
    const p = byId.get(parent.get(n.id));
    const k = name(n) + (p && p.callFrame.url ? ' < ' + name(p) : '');
    self.set(k, (self.get(k) || 0) + Math.min(next, to) - t);
  }
  return [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 8).map(([k, v]) => `${(v / 1000).toFixed(1)} ${k}`).join('; ');
}

// Long tasks (over 50 ms, as Chromium reports them) and the time to the next
// frame, taken in the page around one step.
async function measure(page, step, name) {
  await page.evaluate(() => {
    window.__long = [];
    if (!window.__obs) {
      window.__obs = new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__long.push(e.duration); });
      window.__obs.observe({ type: 'longtask' });
    }
  });
  await traceStart(page);
  const frame = await step();
  await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
  const long = await page.evaluate(() => window.__long.slice());
  if (traceDir) console.log(`  longtask entries: ${long.map((x) => x.toFixed(0)).join(', ') || 'none'}`);
  await traceStop(name);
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
let page = null;
const step = async (name, fn) => {
  if (traceDir) console.log(name + ':');
  note(name, await measure(page, fn, name));
};
try {
  page = context.pages()[0] || await context.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 60000 });
  for (let round = 1; round <= ROUNDS; round++) {
    fs.rmSync(dst, { recursive: true, force: true });
    await page.evaluate(({ src, dst }) => {
      window.ZMApp.store.set({ fissionCount: 1, fission: { watermark: false } });
      window.ZMApp.setDirs(src, dst);
      window.ZMApp.goto('fission');
    }, { src, dst });
    await step('job of ' + FILES + ' files', async () => {
      await page.click('#start');
      await page.waitForFunction(() => !document.getElementById('start').disabled, null, { timeout: 600000 });
      return null;
    });
    await step('to the log page (long log)', () => toNextFrame(page, () => window.ZMApp.goto('log')));
    await step('scroll the log', () => scrollThrough(page, '#logView'));
    await step('back to the fission page', () => toNextFrame(page, () => window.ZMApp.goto('fission')));
    await step('scroll the file list', () => scrollThrough(page, '#jobFiles'));
    // The same job again, followed on the log page.
    await step('job of ' + FILES + ' files, log page shown', async () => {
      await page.evaluate(() => window.ZMApp.goto('log'));
      await page.evaluate(() => window.ZMApp.goto('fission'));
      await page.click('#start');
      await page.evaluate(() => window.ZMApp.goto('log'));
      await page.waitForFunction(() => !document.getElementById('start').disabled, null, { timeout: 600000 });
      await page.evaluate(() => window.ZMApp.goto('fission'));
      return null;
    });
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

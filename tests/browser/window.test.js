// The GTK window under Xvfb: it opens on the embedded index.html, the bridge
// answers is_running and the window's own command rows, an event emitted from
// a worker thread reaches the page, and a screenshot is written. The test
// build of the window library (build/window-check/, beside a copy of the
// program) runs its own check when FISSORA_SMOKE_DIR is set and writes
// smoke.json there; the product's library has no such check.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir, fissoraBin, screenshotDir, tempDir } from './support.js';

const hasXvfb = spawnSync('sh', ['-c', 'command -v xvfb-run'], { encoding: 'utf8' }).status === 0;
const checkBin = path.join(buildDir, 'window-check', 'fissora');

function runWindow(dir, appdata) {
  const env = {
    ...process.env,
    FISSORA_SMOKE_DIR: dir,
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    APPDATA: appdata,
    HOME: dir,
  };
  delete env.WAYLAND_DISPLAY;
  return spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1280x900x24', checkBin], {
    env, encoding: 'utf8', timeout: 120000,
  });
}

test('the window shows the page, answers commands and receives worker events', {
  skip: (!hasXvfb && 'xvfb-run is missing') || (!fs.existsSync(checkBin) && 'no window in this build (FISSORA_GUI=OFF)'),
}, (t) => {
  const dir = tempDir('fissora-window-');
  const appdata = path.join(dir, 'appdata');
  const run = runWindow(dir, appdata);
  if (/没有窗口界面/.test(run.stderr)) {
    t.skip('this build has no window (FISSORA_GUI=OFF)');
    return;
  }
  assert.equal(run.status, 0, run.stderr);
  const report = JSON.parse(fs.readFileSync(path.join(dir, 'smoke.json'), 'utf8'));
  const page = JSON.parse(report.page);
  assert.equal(page.title, '岚栖视频批量裂变工具v1.3');
  assert.equal(page.href, 'fissora://app/index.html');
  assert.equal(report.is_running, 'false');
  assert.equal(report.worker_event, 'info');
  const ready = JSON.parse(report.ready);
  assert.equal(ready.ready, true);
  assert.equal(ready.sub, '视频裂变 · 批量去重');
  assert.deepEqual(ready.size, [1180, 800]);
  assert.deepEqual(JSON.parse(report.shrunk_size), [940, 660], 'the window stops at its minimum size');
  assert.equal(ready.stored_src, '');
  assert.deepEqual(ready.rows, {
    open_missing: '文件夹不存在: /smoke/missing',
    pick_without_title: 'command pick_folder missing required key title',
    listed: '/',
  });
  assert.ok(fs.statSync(report.screenshot).size > 10000);
  // A burst of 10,000 job:log events from a worker thread.
  assert.equal(report.burst.badge, '99+');
  assert.equal(report.burst.lines, 3000);
  assert.equal(report.burst.last, 'burst 9999');
  assert.ok(report.burst.drawn > 0 && report.burst.drawn < 200, 'only the lines in view are drawn: ' + report.burst.drawn);
  assert.match(report.burst.gap, /^已省略前 \d+ 行$/);
  assert.ok(report.burst.ms > 0, JSON.stringify(report.burst));
  console.log(`# window: 10000 job:log events from a worker taken in by the page in ${report.burst.ms.toFixed(0)} ms`);
  fs.mkdirSync(screenshotDir, { recursive: true });
  fs.copyFileSync(report.screenshot, path.join(screenshotDir, 'window.png'));
  console.log(`# window: first paint ${report.first_paint_ms.toFixed(0)} ms after start, fission page ready at ${report.ready_ms.toFixed(0)} ms`);

  // The folders stored by the first run are there in the second.
  const again = tempDir('fissora-window-');
  const second = runWindow(again, appdata);
  assert.equal(second.status, 0, second.stderr);
  const report2 = JSON.parse(fs.readFileSync(path.join(again, 'smoke.json'), 'utf8'));
  assert.equal(JSON.parse(report2.ready).stored_src, '/smoke/src');
});

test('without a display the window says so and points to serve', { skip: !fs.existsSync(fissoraBin) && 'no binary' }, (t) => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(fissoraBin, [], { env, encoding: 'utf8', timeout: 30000 });
  assert.notEqual(run.status, 0);
  if (/没有窗口界面/.test(run.stderr)) {
    t.skip('this build has no window (FISSORA_GUI=OFF)');
    return;
  }
  assert.match(run.stderr, /没有可用的图形显示/);
  assert.match(run.stderr, /fissora serve/);
});

// One running job, several pages: a reload in the middle of a job and a
// second tab both show the job as it stands (files, times, log), either can
// cancel it, and both end with the same summary.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  startSession, openPage, makeClips, quickFissionSettings, waitForIdle, tempDir, screenshot,
  jobFileRows, logRows,
} from './support.js';

let session;
let server;
let context;
let work;

before(async () => {
  work = tempDir('fissora-shared-');
  ({ server, context } = session = await startSession({}, { open: false }));
});
after(() => session?.close());

async function fileRows(page) {
  return (await jobFileRows(page)).map((r) => [r.parts['jf-name'], r.cls.replace(/^jf /, ''), r.parts['jf-state']]);
}

const text = (page, sel) => page.locator(sel).first().textContent();

// "已用 1:05 · …" → 65
async function elapsedSeconds(page) {
  const m = /^已用 (\d+):(\d\d)/.exec(await text(page, '#jobTime'));
  assert.ok(m, 'the job time is shown');
  return Number(m[1]) * 60 + Number(m[2]);
}

async function logLines(page) {
  await page.click('.nav-btn[data-page="log"]');
  const lines = (await logRows(page)).filter((l) => l.cls.startsWith('log-line')).map((l) => l.cls + ' ' + l.text);
  await page.click('.nav-btn[data-page="fission"]');
  return lines;
}

async function openTab() {
  const tab = await context.newPage();
  tab.problems = [];
  tab.on('pageerror', (e) => tab.problems.push(String(e)));
  await tab.goto(server.url);
  await tab.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 60000 });
  return tab;
}

test('a reload and a second tab show the running job; either cancels it; both end alike', async () => {
  const src = path.join(work, 'src');
  const dst = path.join(work, 'dst');
  makeClips(src, 3);
  makeClips(path.join(work, 'long'), 1, { seconds: 30 });
  fs.renameSync(path.join(work, 'long', 'clip1.mp4'), path.join(src, '长片.mp4'));

  const first = await openPage(context, server);
  await quickFissionSettings(first, src, dst, {
    count: 1, extra: { denoise: true, deband: true }, quality: { customW: 1920, customH: 1080, preset: 'quality' },
  });
  await first.click('#start');
  // The focus stays on the pair of buttons, where the person is.
  assert.equal(await first.evaluate(() => document.activeElement.id), 'cancel');
  // The three short clips are done and the long one is being encoded.
  await first.waitForFunction(() => /^素材 4\/4 · 第 1\/1 份/.test(document.getElementById('counter').textContent),
    null, { timeout: 120000 });
  await first.waitForTimeout(2500);
  const rowsBefore = await fileRows(first);
  assert.deepEqual(rowsBefore.slice(0, 3), [['clip1.mp4', 'ok', '完成'], ['clip2.mp4', 'ok', '完成'], ['clip3.mp4', 'ok', '完成']]);
  assert.deepEqual(rowsBefore[3].slice(0, 2), ['长片.mp4', 'busy']);
  const elapsedBefore = await elapsedSeconds(first);
  assert.ok(elapsedBefore >= 2, 'some time has passed: ' + elapsedBefore);

  // The same page reloaded.
  await first.reload();
  await first.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 60000 });
  // A second tab.
  const second = await openTab();

  for (const [name, page] of [['reloaded', first], ['second tab', second]]) {
    assert.equal(await text(page, '#start'), '处理中…', name);
    assert.ok(await page.locator('#start').isDisabled(), name + ': no second start');
    assert.ok(await page.locator('#cancel').isEnabled(), name + ': the job can be cancelled here');
    const rows = await fileRows(page);
    assert.deepEqual(rows.slice(0, 3), rowsBefore.slice(0, 3), name);
    assert.deepEqual(rows[3].slice(0, 2), ['长片.mp4', 'busy'], name);
    assert.ok(await elapsedSeconds(page) >= elapsedBefore, name + ': the time runs on from the job\'s start');
    assert.match(await text(page, '#counter'), /^素材 4\/4 · /, name);
    assert.ok(await page.locator('#topProgress').isVisible(), name);
    assert.match(await page.title(), /^\d+% · 岚栖/, name + ': the title tells the progress');
  }
  await screenshot(second, 'shared-job-second-tab');

  // The log: one start line, the job's heading, each file once.
  const reloadedLog = await logLines(first);
  assert.equal(reloadedLog.filter((l) => l.includes('任务开始')).length, 1, reloadedLog.join('\n'));
  assert.ok(reloadedLog.some((l) => l.startsWith('log-line banner ')), 'the heading is there');
  for (const n of ['clip1.mp4', 'clip2.mp4', 'clip3.mp4', '长片.mp4']) {
    assert.equal(reloadedLog.filter((l) => l.startsWith('log-line file ') && l.endsWith('] ' + n)).length, 1, n);
  }
  await screenshot(first, 'shared-job-reloaded');

  // The second tab cancels the job the first one started.
  await second.click('#cancel');
  await waitForIdle(first, 60000);
  await waitForIdle(second, 60000);
  assert.equal(await second.evaluate(() => document.activeElement.id), 'start');
  await first.locator('#jobSummary').waitFor();
  await second.locator('#jobSummary').waitFor();
  for (const page of [first, second]) {
    assert.equal(await text(page, '#statusText'), '已取消');
    assert.equal(await text(page, '#jobSummary .js-title'), '任务已取消');
    assert.equal(await page.locator('#jobSummary').count(), 1, 'one summary');
    assert.match(await page.title(), /^已取消 · 岚栖/);
  }
  assert.equal(await text(first, '#jobSummary'), await text(second, '#jobSummary'), 'the same summary');
  assert.equal(await text(first, '#jobTime'), await text(second, '#jobTime'), 'the same time used');
  assert.deepEqual(await fileRows(first), await fileRows(second));
  assert.deepEqual((await fileRows(first))[3].slice(1), ['cancel', '已取消']);
  // Both logs hold the same lines, none twice, none made up by a page.
  const a = await logLines(first);
  const b = await logLines(second);
  assert.deepEqual(a, b);
  assert.equal(a.filter((l) => l.includes('任务开始')).length, 1);
  assert.equal(a.filter((l) => l.includes('启动失败')).length, 0);
  assert.equal(a.filter((l) => l.includes('处理完成')).length, 1, a.slice(-5).join('\n'));
  await screenshot(first, 'shared-job-cancelled');

  // A page opened after the end shows that job's end as well.
  const late = await openTab();
  await late.locator('#jobSummary').waitFor();
  assert.equal(await text(late, '#jobSummary'), await text(first, '#jobSummary'));
  assert.ok(await late.locator('#start').isEnabled());
  // Each task page shows its own task's last job: the conversion has none yet.
  await late.click('.nav-btn[data-page="toPortrait"]');
  await late.waitForFunction(() => document.getElementById('jobPanel').hidden);
  assert.equal(await text(late, '#statusText'), '就绪');
  assert.equal(await text(late, '#counter'), '等待开始');
  await screenshot(late, 'shared-job-other-task');
  await late.click('.nav-btn[data-page="fission"]');
  await late.locator('#jobSummary').waitFor();
  assert.equal(await text(late, '#jobSummary'), await text(first, '#jobSummary'));
  assert.equal(await text(late, '#statusText'), '已取消');
  for (const p of [first, second, late]) assert.deepEqual(p.problems, []);
  await late.close();
  await second.close();
});

test('an encoder that failed its test here is marked, named before the start, and replaced once', async () => {
  const page = await openTab();
  const detected = await page.evaluate(() => window.ZMBridge.invoke('detect_encoder', {}));
  if (detected === 'h264_nvenc') return;   // NVENC works on this machine: nothing to replace
  await page.click('.nav-btn[data-page="quality"]');
  const labels = await page.$$eval('[data-key="encoder"] option', (os) => os.map((o) => o.textContent));
  assert.ok(labels.some((l) => /NVENC.*（本机不可用）$/.test(l)), labels.join(' | '));
  assert.ok(!labels.some((l) => /CPU.*不可用/.test(l)), 'the software encoder is never marked');
  await screenshot(page, 'encoder-marked-unavailable');

  const src = path.join(work, 'enc-src');
  makeClips(src, 2);
  await quickFissionSettings(page, src, path.join(work, 'enc-dst'), { count: 2, quality: { encoder: 'h264_nvenc' } });
  await page.click('#start');
  const note = '所选编码器 h264_nvenc 在本机不可用（测试编码失败），本次将改用 ' + detected + '。';
  assert.equal(await text(page, '#barNotice .notice-text'), note);
  await waitForIdle(page);
  assert.equal(await text(page, '#jobSummary .js-title'), '全部完成');
  const log = await logLines(page);
  assert.equal(log.filter((l) => l === 'log-line warn 所选编码器 h264_nvenc 在本机不可用（测试编码失败），本次改用 ' + detected).length, 1);
  assert.equal(log.filter((l) => l.startsWith('log-line err ')).length, 0);
  await page.close();
});

test('an output folder another job is writing into is refused before any question about replacing', async () => {
  const { spawn } = await import('node:child_process');
  const { fissoraBin } = await import('./support.js');
  const longSrc = path.join(work, 'busy-long');
  const dst = path.join(work, 'busy-dst');
  makeClips(longSrc, 1, { seconds: 30 });
  fs.renameSync(path.join(longSrc, 'clip1.mp4'), path.join(longSrc, 'long.mp4'));
  const src = path.join(work, 'busy-src');
  makeClips(src, 1);
  // An output of the page's job is there already: before, the page asked about replacing it first.
  fs.mkdirSync(dst, { recursive: true });
  fs.writeFileSync(path.join(dst, 'clip1.mp4'), 'older');
  // Another program's job into the same folder (its copies scaled up, so it takes a while).
  const other = spawn(fissoraBin, ['run', longSrc, dst, '--copies', '3', '--preset', 'light'],
    { env: server.env, stdio: 'ignore' });
  try {
    for (let i = 0; i < 200 && !fs.existsSync(path.join(dst, '.fissora-job.lock')); i++) await new Promise((r) => setTimeout(r, 100));
    assert.ok(fs.existsSync(path.join(dst, '.fissora-job.lock')), 'the other job holds the folder');
    const page = await openTab();
    await quickFissionSettings(page, src, dst, { count: 1 });
    await page.click('#start');
    await page.locator('#barNotice.err').waitFor();
    assert.equal(await text(page, '#barNotice .notice-text'), '成品目录正被另一个任务使用，请等该任务结束或换一个成品目录: ' + dst);
    assert.equal(await page.locator('#barNotice button', { hasText: '仍然开始' }).count(), 0, 'no question about replacing');
    assert.ok(await page.locator('#start').isEnabled());
    assert.equal(fs.readFileSync(path.join(dst, 'clip1.mp4'), 'utf8'), 'older');
    await screenshot(page, 'busy-output-folder');
    await page.close();
  } finally {
    other.kill('SIGINT');
    await new Promise((r) => other.once('exit', r));
  }
});

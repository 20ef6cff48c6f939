// The job panel's file list as a person reads it: why a file failed in
// words, with the tool's own line one click away; what the check after each
// copy found and the one action that fixes whole matches; a note for a clip
// the conversion re-encodes although it already lies right; the seed field;
// and a 1,500-file job whose list and log stay whole while only the rows in
// view are drawn, at a window 900 px wide.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  startSession, makeClips, quickFissionSettings, waitForIdle, tempDir, screenshot,
  jobFileRows, logRows,
} from './support.js';

let session;
let page;
let work;

before(async () => {
  work = tempDir('fissora-filelist-');
  ({ page } = session = await startSession());
});
after(() => session?.close());

const rowsByName = async () => Object.fromEntries((await jobFileRows(page)).map((r) => [r.parts['jf-name'], r]));

// Every fission switch off but those named.
async function onlyItems(keys) {
  await page.evaluate((keys) => {
    const fission = {};
    for (const g of window.ZM.FISSION_GROUPS) for (const it of g.items) fission[it.key] = keys.includes(it.key);
    window.ZMApp.store.set({ fission });
  }, keys);
}

test('a refused file says why in words, and its tool line is one click away', async () => {
  const src = path.join(work, 'broken');
  makeClips(src, 1);
  // A clip cut to its first 40 %, its index (moov) at the end: ffprobe finds no index.
  const whole = path.join(work, 'whole.mp4');
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:duration=1',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', whole]);
  const bytes = fs.readFileSync(whole);
  fs.writeFileSync(path.join(src, 'cut.mp4'), bytes.subarray(0, Math.floor(bytes.length * 0.4)));
  fs.writeFileSync(path.join(src, 'notes.mp4'), 'shopping list, not a video\n');
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=duration=0.5', '-c:a', 'aac',
    path.join(src, 'sound.ts')]);
  await quickFissionSettings(page, src, path.join(work, 'broken-out'), { count: 1 });
  await page.click('#start');
  await waitForIdle(page);
  const rows = await rowsByName();
  const shown = (n) => [rows[n].parts['jf-state'], rows[n].parts['jf-reason'] || ''];
  assert.deepEqual(shown('cut.mp4'), ['失败', '探测失败: 文件不完整或已损坏']);
  assert.deepEqual(shown('notes.mp4'), ['失败', '探测失败: 不是视频文件']);
  assert.deepEqual(shown('sound.ts'), ['失败', '探测失败: 未找到视频流']);
  assert.deepEqual(shown('clip1.mp4'), ['完成', '']);

  // The tool's own words behind the reason: on hover, and by the keyboard through "详情".
  const cut = page.locator('#jobFiles .jf', { hasText: 'cut.mp4' });
  assert.equal(await cut.locator('.jf-reason').getAttribute('title'), 'ffprobe 退出码 1: moov atom not found');
  const more = cut.locator('.jf-more');
  assert.equal(await more.getAttribute('aria-expanded'), 'false');
  await more.focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('#jobFiles .jf-detail'));
  assert.equal(await cut.locator('.jf-detail').textContent(), 'ffprobe 退出码 1: moov atom not found');
  assert.equal(await cut.locator('.jf-more').getAttribute('aria-expanded'), 'true');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'jf-more', 'the focus stays on the button');
  await screenshot(page, 'file-list-reasons');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('#jobFiles .jf-detail'));

  // The log keeps the whole account and names the encoder by what it is.
  await page.click('.nav-btn[data-page="log"]');
  const log = (await logRows(page)).map((r) => r.text);
  await page.click('.nav-btn[data-page="fission"]');
  assert.ok(log.some((l) => l === '  探测失败: 文件不完整或已损坏（ffprobe 退出码 1: moov atom not found）'), log.join('\n'));
  assert.ok(log.includes('编码器: libx264（CPU 软件编码）'), log.join('\n'));
  assert.ok(!log.some((l) => l.includes('GPU编码器')));
});

test('with verify on, each file shows its verdict and the summary offers the fix for whole matches', async () => {
  const src = path.join(work, 'verify');
  makeClips(src, 2, { seconds: 2 });
  await quickFissionSettings(page, src, path.join(work, 'verify-out'), { count: 2 });
  // Copies that differ from their source by their metadata only: still the same video.
  await onlyItems(['stripMetadata', 'verify']);
  // The seed field: a bad entry is refused where it was typed, a number goes to the job.
  await page.click('.nav-btn[data-page="quality"]');
  const seed = page.getByLabel('随机种子');
  assert.equal(await seed.inputValue(), '', 'empty: fresh draws');
  await seed.fill('12x');
  assert.equal(await seed.getAttribute('aria-invalid'), 'true');
  assert.match(await page.locator('.form-row[data-key="seed"] .form-hint').textContent(), /^请填 0 到 9007199254740991 之间的整数/);
  assert.equal((await page.evaluate(() => window.ZMApp.buildConfig())).kind.options.seed, 0);
  await seed.fill('424242');
  assert.equal(await seed.getAttribute('aria-invalid'), 'false');
  await page.click('.nav-btn[data-page="fission"]');
  await page.click('#start');
  await waitForIdle(page, 300000);

  const rows = await jobFileRows(page);
  assert.equal(rows.length, 2);
  for (const r of rows) {
    assert.match(r.parts['jf-verdict'] || '', /^查重: 整段重复 2 份 · 与同批副本整段重复 1 份 · SSIM 0\.\d{3}(–0\.\d{3})?$/, r.text);
  }
  assert.equal(await page.locator('#jobFiles .jf-verdict.matched').count(), 2);
  const summary = await page.locator('#jobSummary .js-verify').textContent();
  assert.match(summary, /^查重: 检查 4 份 · 4 份仍与素材整段重复/);
  await page.click('.nav-btn[data-page="log"]');
  const log = (await logRows(page)).map((r) => r.text);
  await page.click('.nav-btn[data-page="fission"]');
  assert.ok(log.some((l) => l.startsWith('随机种子: 424242（')), 'the seed from the page went to the job');
  await screenshot(page, 'file-list-verdicts');

  // The one action that fixes it: per-copy diversity for the next job, presets left as they are.
  const presetsBefore = await page.evaluate(() => JSON.stringify(window.ZM.presets || null));
  const fix = page.locator('#jobSummary button', { hasText: '下次任务开启逐份差异化' });
  await fix.click();
  assert.equal(await page.evaluate(() => window.ZMApp.store.get().fission.diversity), true);
  assert.equal(await page.locator('.opt[data-key="diversity"] .check').getAttribute('aria-checked'), 'true');
  assert.ok(await page.locator('#jobSummary button', { hasText: '已开启逐份差异化' }).isDisabled());
  assert.equal(await page.evaluate(() => JSON.stringify(window.ZM.presets || null)), presetsBefore);
});

test('a portrait clip converted to portrait says it is re-encoded anyway', async () => {
  const src = path.join(work, 'tall');
  makeClips(src, 1, { size: '180x320' });
  fs.renameSync(path.join(src, 'clip1.mp4'), path.join(src, 'tall.mp4'));
  makeClips(path.join(work, 'wide'), 1);
  fs.renameSync(path.join(work, 'wide', 'clip1.mp4'), path.join(src, 'wide.mp4'));
  await page.evaluate(({ src, dst }) => {
    window.ZMApp.store.set({ quality: { encoder: 'libx264', preset: 'fast' } });
    window.ZMApp.setDirs(src, dst);
    window.ZMApp.goto('toPortrait');
  }, { src, dst: path.join(work, 'tall-out') });
  await page.click('#start');
  await waitForIdle(page);
  const rows = await rowsByName();
  assert.equal(rows['tall.mp4'].parts['jf-note'], '已是竖屏，仍重新编码');
  assert.equal(rows['wide.mp4'].parts['jf-note'], undefined, 'a landscape clip is the plain case');
  assert.equal(rows['tall.mp4'].parts['jf-state'], '完成');
  await page.click('.nav-btn[data-page="fission"]');
});

test('1,500 files at 900 px: counts and labels whole, every row and line reachable, few drawn', async () => {
  await page.setViewportSize({ width: 900, height: 700 });
  const src = path.join(work, 'many');
  fs.mkdirSync(src);
  for (let i = 1; i <= 1500; i++) fs.writeFileSync(path.join(src, `空白素材_${String(i).padStart(4, '0')}.mp4`), '');
  await quickFissionSettings(page, src, path.join(work, 'many-out'), { count: 1 });
  await page.waitForFunction(() => document.querySelector('.ab-hint')?.textContent === '共 1500 个视频');
  const hint = page.locator('.ab-hint', { hasText: '共 1500 个视频' });
  assert.ok(await hint.evaluate((e) => e.scrollWidth <= e.clientWidth && e.getBoundingClientRect().width > 0), 'the count is not cut');

  await page.click('#start');
  await waitForIdle(page, 300000);
  assert.ok(await page.locator('#jobFiles .jf').count() < 100, 'only the rows in view are in the page');
  const rows = await jobFileRows(page);
  assert.equal(rows.length, 1500);
  assert.deepEqual([rows[0].parts['jf-name'], rows[1499].parts['jf-name']], ['空白素材_0001.mp4', '空白素材_1500.mp4']);
  assert.ok(rows.every((r) => r.parts['jf-reason'] === '探测失败: 空文件'));
  assert.equal(await page.locator('#jobFiles .jf').first().getAttribute('aria-setsize'), '1500');
  // Keyboard: the list takes the focus and scrolls by its keys.
  await page.focus('#jobFiles');
  await page.keyboard.press('End');
  await page.waitForFunction(() => document.querySelector('#jobFiles .jf[aria-posinset="1500"]'));
  assert.equal(await page.locator('#jobSummary .js-facts').textContent().then((t) => t.includes('共 1500 个素材')), true);

  await page.click('.nav-btn[data-page="log"]');
  assert.ok(await page.locator('#logView .log-line').count() < 300, 'only the lines in view are in the page');
  // 3,000 lines and the job's heading; the oldest lines of the files gave way, and the log says so.
  const log = await logRows(page);
  const lines = log.filter((r) => r.cls.startsWith('log-line'));
  const gap = log.findIndex((r) => r.cls === 'log-gap');
  assert.ok(gap > 0 && log[0].cls === 'log-line job', 'the heading stays above the gap');
  const omitted = Number(/^已省略前 (\d+) 行$/.exec(log[gap].text)[1]);
  assert.ok(omitted > 0);
  assert.ok(lines.slice(gap).length >= 3000, 'the latest 3000 lines are all there');
  assert.ok(log.slice(gap).some((r) => r.text === '[1500/1500] 空白素材_1500.mp4'));
  assert.ok(log.slice(gap).filter((r) => r.cls === 'log-line err').length >= 1490);
  await page.click('.nav-btn[data-page="fission"]');

  // The same job followed on the log page: the rows it kept while lines came
  // and went are the rows of the log drawn afresh, and the newest is in view.
  await page.click('#start');
  await page.click('.nav-btn[data-page="log"]');
  await waitForIdle(page, 300000);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const atEnd = await page.evaluate(() => {
    const v = document.getElementById('logView');
    return v.scrollHeight - v.scrollTop - v.clientHeight < 4;
  });
  assert.ok(atEnd, 'the view follows the newest line');
  const drawnAtEnd = () => page.$$eval('#logView > :not(.vl-spacer)', (es) => es.slice(-20).map((e) => e.className + ' ' + e.textContent));
  const endFollowed = await drawnAtEnd();
  const followed = await logRows(page);
  await page.click('.nav-btn[data-page="fission"]');
  await page.click('.nav-btn[data-page="log"]');
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.deepEqual(endFollowed, await drawnAtEnd());
  assert.ok(endFollowed.some((t) => t.includes('[1500/1500] 空白素材_1500.mp4')), 'the last file is in view');
  const afresh = await logRows(page);
  assert.deepEqual(followed, afresh);
  assert.equal(afresh.filter((r) => r.cls === 'log-gap').length, 1);
  await page.click('.nav-btn[data-page="fission"]');

  // The environment page's filter list wraps its purposes instead of cutting them.
  await page.click('.nav-btn[data-page="env"]');
  await page.waitForFunction(() => document.querySelectorAll('.filter-purpose').length > 5, null, { timeout: 60000 });
  const cut = await page.$$eval('.filter-purpose', (ps) => ps.filter((p) => p.scrollWidth > p.clientWidth + 1).map((p) => p.textContent));
  assert.deepEqual(cut, []);
  await screenshot(page, 'env-900');
  await page.setViewportSize({ width: 1180, height: 800 });
  await page.click('.nav-btn[data-page="fission"]');
});

// Rows leaving the middle of a long list: the rows after them move up and
// keep their elements, so each drawn row must still show the line its place
// now holds, in order, wherever the cut lies against the view.
test('a list that drops rows keeps every drawn row at its line', async () => {
  const result = await page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const box = document.createElement('div');
    box.style.cssText = 'height:240px;overflow:auto;position:absolute;left:0;top:0;width:300px';
    document.body.appendChild(box);
    let lines = Array.from({ length: 400 }, (_, i) => 'line ' + i);
    const list = window.ZMPage.vlist.virtualList(box, {
      rowEl(i) {
        const e = document.createElement('div');
        e.textContent = lines[i];
        // Rows of three heights, so a kept row's measure matters.
        e.style.height = 16 + (Number(lines[i].slice(5)) % 3) * 8 + 'px';
        return e;
      },
    });
    list.reset(lines.length);
    await frame();
    const wrong = [];
    const check = (what) => {
      const rows = Array.from(box.children).filter((e) => e.dataset.row !== undefined);
      const at = rows.map((e) => Number(e.dataset.row));
      if (!rows.length) wrong.push(what + ': nothing drawn');
      rows.forEach((e, n) => {
        if (e.textContent !== lines[at[n]]) wrong.push(`${what}: row ${at[n]} shows "${e.textContent}", holds "${lines[at[n]]}"`);
        if (n && at[n] !== at[n - 1] + 1) wrong.push(`${what}: row ${at[n]} follows ${at[n - 1]}`);
      });
    };
    const cut = async (what, scrollTo, at, k) => {
      box.scrollTop = scrollTo;
      list.drawNow();
      await frame();
      lines.splice(at, k);
      list.remove(at, k);
      await frame();
      await frame();
      check(what);
    };
    await cut('above the view', 3000, 10, 25);
    await cut('inside the view', 3000, list.count > 0 ? Number(box.querySelector('[data-row]:nth-of-type(6)').dataset.row) : 0, 7);
    await cut('below the view', 0, 300, 40);
    await cut('the whole top', 1500, 0, 60);
    box.scrollTop = box.scrollHeight;
    list.drawNow();
    await frame();
    check('at the end');
    const count = list.count;
    box.remove();
    return { wrong, count, left: lines.length };
  });
  assert.deepEqual(result.wrong, []);
  assert.equal(result.count, result.left);
});

// What a person sees when a job does not go as planned, and while a long one
// runs: jobs that stop before doing anything, jobs with failures, refused
// starts, a cancel, a watermark that cannot be had, the progress line and the
// file list, the source count and the replace warning, and the environment
// and account pages with and without ffmpeg. Real `fissora serve`, real
// Chromium, real ffmpeg; the assertions read the page's texts and classes.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import {
  startSession, makeClips, listFiles, quickFissionSettings, waitForIdle, tempDir, screenshot,
  copyProgram, isRunning, jobFileRows, logRows,
} from './support.js';

const text = (page, sel) => page.locator(sel).first().textContent();
const classes = (page, sel) => page.locator(sel).first().getAttribute('class');
const barWidth = (page) => page.evaluate(() => document.getElementById('barFill').style.width);

// A port on 127.0.0.1 that nothing listens on: connections are refused at once.
async function closedPort() {
  const srv = net.createServer();
  await new Promise((r) => srv.listen(0, '127.0.0.1', r));
  const { port } = srv.address();
  await new Promise((r) => srv.close(r));
  return port;
}

async function fileRows(page) {
  return (await jobFileRows(page)).map((r) => ({
    cls: r.cls.replace(/^jf /, ''), name: r.parts['jf-name'], state: r.parts['jf-state'], reason: r.parts['jf-reason'] || '',
  }));
}

// A job whose single encode lasts long enough to be watched and cancelled.
async function slowSettings(page, src, dst, count = 3) {
  await quickFissionSettings(page, src, dst, {
    count, extra: { denoise: true, deband: true }, quality: { customW: 1920, customH: 1080, preset: 'quality' },
  });
}

describe('with ffmpeg on the machine', () => {
  let session;
  let server;
  let context;
  let page;
  let work;
  let wmDir;

  before(async () => {
    work = tempDir('fissora-truth-');
    wmDir = path.join(work, '空的图片');
    fs.mkdirSync(wmDir);
    ({ server, context, page } = session = await startSession({
      FISSORA_WATERMARK_DIR: wmDir,
      FISSORA_WATERMARK_BASE: `http://127.0.0.1:${await closedPort()}/`,
    }));
  });
  after(() => session?.close());

  test('a job that stops before doing anything says why and does not look done', async () => {
    const empty = path.join(work, 'no-videos');
    fs.mkdirSync(empty);
    fs.writeFileSync(path.join(empty, 'readme.txt'), 'no videos here');
    const cases = [
      { name: 'missing source', src: path.join(work, 'not-there'), reason: '素材目录不存在: ' + path.join(work, 'not-there') },
      { name: 'no videos', src: empty, reason: '未找到视频素材' },
    ];
    for (const c of cases) {
      await quickFissionSettings(page, c.src, path.join(work, 'out-' + c.name.replace(/ /g, '-')), { count: 2 });
      await page.click('#start');
      await waitForIdle(page);
      await page.locator('#jobSummary').waitFor();
      assert.equal(await text(page, '#statusText'), '任务未执行', c.name);
      assert.equal(await classes(page, '#statusDot'), 'dot err', c.name);
      assert.equal(await text(page, '#percent'), '—', c.name);
      assert.notEqual(await barWidth(page), '100%', c.name + ': the bar is not full');
      assert.match(await classes(page, '#globalActionbar'), /ended-bad/, c.name);
      assert.equal(await text(page, '#counter'), '未执行', c.name);
      assert.match(await classes(page, '#jobSummary'), /\bstopped\b/, c.name);
      assert.equal(await text(page, '#jobSummary .js-title'), '任务未执行', c.name);
      assert.ok((await text(page, '#jobSummary .js-reason')).startsWith(c.reason), c.name);
    }
    await screenshot(page, 'task-stopped-no-videos');
  });

  test('errors before a start show on the task page, in words', async () => {
    await page.evaluate(() => window.ZMApp.setDirs('', ''));
    await page.click('#start');
    await page.locator('#barNotice.err').waitFor();
    assert.equal(await text(page, '#barNotice .notice-text'), '请先选择素材目录');
    const same = path.join(work, 'same');
    fs.mkdirSync(same, { recursive: true });
    await page.evaluate((d) => window.ZMApp.setDirs(d, d), same);
    await page.click('#start');
    await page.waitForFunction(() => document.querySelector('#barNotice .notice-text')?.textContent === '成品目录不能与素材目录相同');
    assert.ok(await page.locator('#barNotice').isVisible());

    // Copies with nothing changed would be identical files: refused, here and by the program.
    const none = path.join(work, 'none-src');
    makeClips(none, 1);
    await page.evaluate(([s, d]) => window.ZMApp.setDirs(s, d), [none, path.join(work, 'none-dst')]);
    await page.locator('.mini', { hasText: '全部取消' }).click();
    await page.evaluate(() => window.ZMApp.store.set({ fissionCount: 2 }));
    await page.click('#start');
    const identical = '未启用任何裂变项，每个素材的 2 份副本会完全相同：请至少启用一项，或把裂变份数改为 1';
    await page.waitForFunction((t) => document.querySelector('#barNotice .notice-text')?.textContent === t, identical);
    assert.ok(await page.locator('#start').isEnabled());
    await screenshot(page, 'task-refused-identical-copies');
    const cfg = await page.evaluate(() => window.ZMApp.buildConfig());
    const refused = await page.evaluate((config) => window.ZMBridge.invoke('start_job', { config }).then(() => 'started', (e) => e), cfg);
    assert.equal(refused, identical);
    assert.ok(!fs.existsSync(path.join(work, 'none-dst')));
    await page.click('.preset[data-preset="standard"]');

    // A second page of the same program while a job runs shows that job: no second start.
    const src = path.join(work, 'busy-src');
    makeClips(src, 1, { seconds: 20 });
    await slowSettings(page, src, path.join(work, 'busy-dst'));
    await page.click('#start');
    try {
      await page.waitForFunction(() => document.getElementById('statusText').textContent === '编码中', null, { timeout: 60000 });
      const other = await context.newPage();
      await other.goto(server.url);
      await other.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 60000 });
      await other.evaluate(([s, d]) => window.ZMApp.setDirs(s, d), [src, path.join(work, 'busy-dst-2')]);
      assert.ok(await other.locator('#start').isDisabled());
      assert.equal(await text(other, '#start'), '处理中…');
      await screenshot(other, 'task-second-page');
      await other.close();
      assert.equal(await text(page, '#start'), '处理中…', 'the running job is not affected');
    } finally {
      await page.click('#cancel');
      await waitForIdle(page, 60000);
    }
  });

  test('a cancel leaves the bar where the job stood and says so', async () => {
    const src = path.join(work, 'cancel-src');
    makeClips(src, 2, { seconds: 20 });
    await slowSettings(page, src, path.join(work, 'cancel-dst'), 2);
    await page.click('#start');
    await page.waitForFunction(() => document.getElementById('statusText').textContent === '编码中', null, { timeout: 60000 });
    // Some progress first, so that "where it stood" is not simply 0.
    await page.waitForFunction(() => parseFloat(document.getElementById('barFill').style.width) > 0, null, { timeout: 120000 });
    await page.click('#cancel');
    await waitForIdle(page, 60000);
    const width = parseFloat(await barWidth(page));
    assert.ok(width > 0 && width < 100, 'bar at ' + width + '%');
    assert.equal(await text(page, '#percent'), '—');
    assert.equal(await text(page, '#statusText'), '已取消');
    assert.match(await classes(page, '#globalActionbar'), /ended-cancel/);
    assert.equal(await text(page, '#jobSummary .js-title'), '任务已取消');
    const rows = await fileRows(page);
    assert.deepEqual(rows.map((r) => [r.name, r.state]), [['clip1.mp4', '已取消'], ['clip2.mp4', '未处理']]);
    await screenshot(page, 'task-cancelled');
  });

  test('with the watermark on and no image anywhere, the job stops once before encoding', async () => {
    const src = path.join(work, 'wm-src');
    const dst = path.join(work, 'wm-dst');
    makeClips(src, 2);
    await quickFissionSettings(page, src, dst, { count: 3, extra: { watermark: true } });
    const t0 = Date.now();
    await page.click('#start');
    await waitForIdle(page, 60000);
    console.log(`# the watermark check stopped the job after ${Date.now() - t0} ms`);
    assert.equal(await text(page, '#statusText'), '任务未执行');
    const reason = await text(page, '#jobSummary .js-reason');
    assert.ok(reason.startsWith('水印图片不可用：「图片」文件夹（' + wmDir + '）里没有图片'), reason);
    assert.match(reason, /关闭「叠加图片水印」/);
    assert.deepEqual(listFiles(dst), []);
    await page.click('.nav-btn[data-page="log"]');
    const errs = (await logRows(page)).filter((r) => r.cls === 'log-line err').map((r) => r.text);
    assert.equal(errs.filter((e) => e.includes('水印')).length, 1, errs.join(' | '));
    await page.click('.nav-btn[data-page="fission"]');
  });

  test('a job with failures does not look like a clean success', async () => {
    const src = path.join(work, 'mixed-src');
    const dst = path.join(work, 'mixed-dst');
    makeClips(src, 1);
    fs.writeFileSync(path.join(src, 'broken.mp4'), 'this is not a video');
    await quickFissionSettings(page, src, dst, { count: 2 });
    await page.click('#start');
    await waitForIdle(page);
    assert.equal(await text(page, '#statusText'), '完成（失败 2）');
    assert.equal(await classes(page, '#statusDot'), 'dot err');
    assert.match(await classes(page, '#globalActionbar'), /ended-partial/);
    assert.equal(await text(page, '#counter'), '成功 2 · 失败 2');
    assert.equal(await text(page, '#jobSummary .js-title'), '部分失败');
    assert.ok(await page.locator('#jobSummary button', { hasText: '打开成品目录' }).isVisible());
    const rows = await fileRows(page);
    assert.deepEqual(rows.map((r) => [r.name, r.cls, r.state]), [['broken.mp4', 'fail', '失败'], ['clip1.mp4', 'ok', '完成 2 份']]);
    assert.match(rows[0].reason, /^探测失败: /);
    await screenshot(page, 'task-failed');

    // Everything failing is a failure, not a partial success.
    fs.rmSync(path.join(src, 'clip1.mp4'));
    await page.click('#start');
    await page.locator('#barNotice').waitFor({ state: 'hidden' });
    await waitForIdle(page);
    assert.equal(await text(page, '#jobSummary .js-title'), '全部失败');
    assert.match(await classes(page, '#globalActionbar'), /ended-bad/);
  });

  test('while a job runs: the current file, sensible counts, the file list and the times', async () => {
    const src = path.join(work, 'run-src');
    const dst = path.join(work, 'run-dst');
    makeClips(src, 2, { seconds: 3 });
    await slowSettings(page, src, dst, 2);
    await page.evaluate(() => window.ZMApp.store.set({ quality: { preset: 'medium' } }));
    await page.evaluate(() => {
      window.__seen = [];
      new MutationObserver(() => window.__seen.push(document.getElementById('counter').textContent))
        .observe(document.getElementById('counter'), { childList: true, characterData: true, subtree: true });
    });
    await page.click('#start');
    await page.waitForFunction(() => document.querySelector('#jobFiles .jf.busy .jf-state')?.textContent.startsWith('第 '),
      null, { timeout: 60000 });
    const rows = await fileRows(page);
    assert.deepEqual(rows.map((r) => r.name), ['clip1.mp4', 'clip2.mp4']);
    assert.deepEqual(rows.map((r) => r.state), ['第 1/2 份', '等待']);
    await page.waitForFunction(() => /^已用 \d+:\d\d · 预计剩余 /.test(document.getElementById('jobTime').textContent));
    assert.ok(await page.locator('#topProgress').isVisible(), 'the compact indicator shows while the job runs');
    await page.click('.nav-btn[data-page="help"]');
    assert.ok(await page.locator('#topProgress').isVisible(), 'also on a page without the action bar');
    await page.click('.nav-btn[data-page="fission"]');
    await screenshot(page, 'task-running');
    await waitForIdle(page, 300000);
    assert.ok(await page.locator('#topProgress').isHidden());

    const seen = await page.evaluate(() => window.__seen);
    assert.ok(seen.includes('素材 1/2 · 探测中 · clip1.mp4'), seen.join(' | '));
    assert.ok(seen.includes('素材 2/2 · 探测中 · clip2.mp4'), seen.join(' | '));
    assert.ok(seen.some((c) => /^素材 2\/2 · 第 1\/2 份 · clip2\.mp4$/.test(c)), seen.join(' | '));
    // Never a copy count of 0, never file 2 with file 1's last copy.
    for (const c of seen) {
      assert.doesNotMatch(c, /第 0\//, c);
      assert.doesNotMatch(c, /^素材 2\/2 · 第 2\/2 份 · clip1/, c);
    }
    const done = await fileRows(page);
    assert.deepEqual(done.map((r) => [r.cls, r.state]), [['ok', '完成 2 份'], ['ok', '完成 2 份']]);
    assert.equal(await text(page, '#jobSummary .js-title'), '全部完成');
    assert.match(await text(page, '#jobSummary .js-facts'), /^成功 4 份 · 失败 0 份 · 共 2 个素材 · 用时 \d+:\d\d$/);
    assert.match(await text(page, '#jobTime'), /^已用 \d+:\d\d$/);
    await screenshot(page, 'task-done');
    for (const [w, hgt] of [[900, 600], [1600, 1000]]) {
      await page.setViewportSize({ width: w, height: hgt });
      await screenshot(page, `task-done-${w}x${hgt}`);
    }
    await page.setViewportSize({ width: 1180, height: 800 });

    // The log separates this job from the ones before it.
    await page.click('.nav-btn[data-page="log"]');
    const heads = (await logRows(page)).filter((r) => r.cls === 'log-line job').map((r) => r.text);
    assert.ok(heads.length >= 2, heads.join(' | '));
    assert.match(heads[heads.length - 1], /^任务开始 · \d{4}-\d\d-\d\d \d\d:\d\d:\d\d · 视频裂变 ×2$/);
    await page.click('.nav-btn[data-page="fission"]');
  });

  test('the source count, and a warning before replacing existing outputs', async () => {
    const src = path.join(work, 'count-src');
    const dst = path.join(work, 'count-dst');
    makeClips(src, 2);
    makeClips(path.join(src, 'sub'), 1);
    await quickFissionSettings(page, src, dst, { count: 1 });
    await page.waitForFunction(() => document.getElementById('srcCount').textContent === '共 3 个视频');
    fs.mkdirSync(dst, { recursive: true });
    fs.writeFileSync(path.join(dst, 'clip2.mp4'), 'an older output');
    await page.click('#start');
    await page.locator('#barNotice.warn').waitFor();
    assert.equal(await text(page, '#barNotice .notice-text'), '成品目录里已有 1 个同名文件（clip2.mp4），开始后会被替换。');
    assert.equal(await isRunning(page), false, 'nothing started yet');
    await screenshot(page, 'task-replace-warning');
    await page.locator('#barNotice button', { hasText: '先不开始' }).click();
    assert.ok(await page.locator('#barNotice').isHidden());
    assert.equal(fs.readFileSync(path.join(dst, 'clip2.mp4'), 'utf8'), 'an older output');
    await page.click('#start');
    await page.locator('#barNotice button', { hasText: '仍然开始' }).click();
    await waitForIdle(page);
    assert.equal(await text(page, '#statusText'), '已完成');
    assert.deepEqual(listFiles(dst), ['clip1.mp4', 'clip2.mp4', 'sub/clip1.mp4']);
    assert.notEqual(fs.readFileSync(path.join(dst, 'clip2.mp4'), 'utf8').slice(0, 14), 'an older output');
  });

  test('clicking the words 整组启用 rebuilds the page once', async () => {
    await page.click('.nav-btn[data-page="fission"]');
    await page.evaluate(() => {
      window.__builds = 0;
      new MutationObserver((list) => {
        for (const m of list) for (const n of m.addedNodes) if (n.classList && n.classList.contains('page-head')) window.__builds += 1;
      }).observe(document.getElementById('content'), { childList: true });
    });
    const group = page.locator('.card[data-group="color"]');
    await group.locator('.group-switch span', { hasText: '整组启用' }).click();
    await page.locator('.card[data-group="color"] .group-switch .check.checked').waitFor();
    assert.equal(await page.evaluate(() => window.__builds), 1);
    assert.equal(await page.locator('.card[data-group="color"] .opt.on').count(), 4);
    await page.locator('.card[data-group="color"] .group-switch span', { hasText: '整组启用' }).click();
    await page.waitForFunction(() => window.__builds === 2);
    assert.equal(await page.locator('.card[data-group="color"] .opt.on').count(), 0);
  });

  test('a preview frame shows what the settings do, before any start', async () => {
    const src = path.join(work, 'preview-src');
    makeClips(src, 1);
    await quickFissionSettings(page, src, path.join(work, 'preview-dst'), { count: 2, extra: { watermark: true, hflip: true } });
    await page.click('#previewFrame');
    const overlay = page.locator('#previewOverlay');
    await overlay.waitFor({ timeout: 60000 });
    await page.waitForFunction(() => document.querySelector('#previewOverlay img').naturalWidth > 0);
    assert.deepEqual(await page.evaluate(() => {
      const i = document.querySelector('#previewOverlay img');
      return [i.naturalWidth, i.naturalHeight];
    }), [320, 180]);
    assert.equal(await text(page, '#previewOverlay .preview-facts'), '素材 clip1.mp4 · 成品 320×180 · 第 1 份的一组随机参数，每份都不同');
    assert.match(await text(page, '#previewOverlay .preview-note'), /预览未叠加水印/);
    await screenshot(page, 'task-preview');
    await page.keyboard.press('Escape');
    await overlay.waitFor({ state: 'detached' });
    assert.deepEqual(listFiles(path.join(work, 'preview-dst')), [], 'a preview writes no output');

    const empty = path.join(work, 'preview-empty');
    fs.mkdirSync(empty, { recursive: true });
    await page.evaluate((d) => window.ZMApp.setDirs(d, '/tmp/preview-out'), empty);
    await page.click('#previewFrame');
    await page.locator('#barNotice.err').waitFor({ timeout: 60000 });
    assert.equal(await text(page, '#barNotice .notice-text'), '无法预览：素材目录里没有视频');
  });

  test('folder fields: the browser opens at the field, counts files, closes on Escape; drop and recent folders', async () => {
    const a = path.join(work, 'fields', '素材 A');
    const b = path.join(work, 'fields', 'B');
    makeClips(a, 2);
    fs.mkdirSync(b, { recursive: true });
    await page.evaluate(([s, d]) => window.ZMApp.setDirs(s, d), [a, path.join(work, 'fields', 'out')]);
    await page.click('#pickSrc');
    const dialog = page.locator('.zm-folder-browser');
    await dialog.waitFor();
    await page.waitForFunction((d) => document.querySelector('.zm-folder-path').value === d, a);
    // The videos counted as the job will take them, sub-folders included.
    await page.waitForFunction(() => /视频|没有/.test(document.querySelector('.zm-folder-summary').textContent.split(' · ').pop()));
    assert.equal(await text(page, '.zm-folder-summary'), '没有子文件夹 · 2 个文件 · 共 2 个视频（含子文件夹）');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.inputValue('#srcDir'), a);

    // A folder dropped onto the field, as the window's web view hands it over.
    await page.evaluate((uri) => {
      const dt = new DataTransfer();
      dt.setData('text/uri-list', uri);
      const row = document.getElementById('srcDir').closest('.ab-row');
      row.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
      row.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, 'file://' + b.split('/').map(encodeURIComponent).join('/'));
    assert.equal(await page.inputValue('#srcDir'), b);
    await page.waitForFunction(() => document.getElementById('srcCount').textContent === '没有视频');

    // The earlier folder is one click away.
    await page.click('#srcDir');
    const item = page.locator('.recent-menu .recent-item', { hasText: '素材 A' });
    await item.click();
    assert.equal(await page.inputValue('#srcDir'), a);
    await page.waitForFunction(() => document.getElementById('srcCount').textContent === '共 2 个视频');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('zm-fissora-v2')).recentSrc);
    assert.deepEqual(stored.slice(0, 2), [a, b]);
  });

  test('the run log can be saved as a text file', async () => {
    const gone = path.join(work, 'log-gone');
    await quickFissionSettings(page, gone, path.join(work, 'log-out'), { count: 1 });
    await page.click('#start');
    await page.locator('#jobSummary.stopped').waitFor({ timeout: 60000 });
    await page.click('.nav-btn[data-page="log"]');
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.locator('.mini', { hasText: '保存为文本' }).click(),
    ]);
    assert.match(download.suggestedFilename(), /^fissora-log-\d{8}-\d{4}\.txt$/);
    const file = path.join(work, 'saved-log.txt');
    await download.saveAs(file);
    const saved = fs.readFileSync(file, 'utf8');
    assert.match(saved, /^任务开始 · /m);
    assert.ok(saved.includes('素材目录不存在: ' + gone), saved);
    await page.click('.nav-btn[data-page="fission"]');
  });

  test('small faults of the layout at three window sizes', async () => {
    for (const [w, hgt] of [[900, 600], [1180, 800], [1600, 1000]]) {
      await page.setViewportSize({ width: w, height: hgt });
      await page.click('.nav-btn[data-page="quality"]');
      // The long resolution labels get a wide cell; the chosen one is readable whole.
      const fits = await page.$eval('.form-row[data-key="resolutionMode"] select', (s) => {
        const probe = document.createElement('span');
        probe.style.cssText = 'position:absolute;visibility:hidden;white-space:nowrap;font:' + getComputedStyle(s).font;
        probe.textContent = s.options[s.selectedIndex].textContent;
        document.body.appendChild(probe);
        const need = probe.getBoundingClientRect().width;
        probe.remove();
        return need + 40 <= s.getBoundingClientRect().width;
      });
      assert.ok(fits, `分辨率策略 is cut at ${w}x${hgt}`);
      await screenshot(page, `page-quality-${w}x${hgt}`);
      await page.click('.nav-btn[data-page="toPortrait"]');
      await page.locator('.seg-item', { hasText: '纯色背景' }).click();
      // Mode tiles of one row start at the same height; the colour picker shows its value.
      const tops = await page.$$eval('.seg-item .seg-name', (els) => els.slice(0, 5).map((e) => Math.round(e.getBoundingClientRect().top)));
      if (w >= 1180) assert.equal(new Set(tops).size, 1, tops.join(','));
      assert.equal(await text(page, '.color-hex'), '#000000');
      await screenshot(page, `page-toPortrait-${w}x${hgt}`);
      await page.locator('.seg-item', { hasText: '模糊背景' }).click();
      await page.click('.nav-btn[data-page="account"]');
      await page.locator('.stat').first().waitFor({ timeout: 60000 });
      const widths = await page.$$eval('.stat', (els) => els.map((e) => e.getBoundingClientRect().width));
      const row = await page.$eval('.stats', (e) => e.getBoundingClientRect().width);
      assert.ok(widths.reduce((a, b) => a + b, 0) > row * 0.9, 'the statistics tiles fill their row');
      await screenshot(page, `page-account-${w}x${hgt}`);
    }
    await page.setViewportSize({ width: 1180, height: 800 });
    await page.click('.nav-btn[data-page="fission"]');
  });

  test('the environment and account pages name what a job will use', async () => {
    await page.click('.nav-btn[data-page="env"]');
    await page.locator('.card[data-section="watermark"]').waitFor({ timeout: 120000 });
    const wm = page.locator('.card[data-section="watermark"] .kv-row', { hasText: '图片文件夹' }).locator('.kv-v');
    assert.equal(await wm.textContent(), wmDir);
    assert.equal(await page.locator('.card[data-section="watermark"] .kv-row', { hasText: '图片数量' }).locator('.kv-v').textContent(), '0 张');
    const tools = page.locator('.card[data-section="tools"]');
    assert.match(await tools.locator('.kv-row', { hasText: 'ffmpeg 版本' }).locator('.kv-v').textContent(), /^ffmpeg version /);
    assert.ok(await page.locator('.card[data-section="encoders"] .kv-row', { hasText: 'libx264' }).count() >= 1);
    assert.equal(await page.locator('.card[data-section="filters"] .filter-item').count(), 22);
    await screenshot(page, 'env-with-ffmpeg');
    await page.setViewportSize({ width: 900, height: 600 });
    await screenshot(page, 'env-with-ffmpeg-900x600');
    await page.setViewportSize({ width: 1180, height: 800 });

    const found = await page.evaluate(() => window.ZMBridge.invoke('get_env_info', {}));
    await page.click('.nav-btn[data-page="account"]');
    const source = page.locator('.kv-row', { hasText: '组件来源' }).locator('.kv-v');
    await source.waitFor({ timeout: 60000 });
    assert.equal(await source.textContent(), '系统');
    assert.equal(await page.locator('.kv-row', { hasText: '组件目录' }).locator('.kv-v').textContent(), found.bin_dir);
  });
});

describe('without ffmpeg anywhere near the program', () => {
  let session;
  let page;
  let work;

  before(async () => {
    work = tempDir('fissora-noff-');
    // Seven folders deep, so that the search upwards never reaches /bin.
    const deep = path.join(work, 'a', 'b', 'c', 'd', 'e', 'f', 'g');
    fs.mkdirSync(deep, { recursive: true });
    const bin = copyProgram(deep);
    ({ page } = session = await startSession({ PATH: path.join(work, 'empty-path') }, { bin }));
  });
  after(() => session?.close());

  test('the environment page says so and offers the installer; a job says why it cannot run', async () => {
    assert.equal(await text(page, '#envText'), '编码器检测失败');
    await page.click('.nav-btn[data-page="env"]');
    await page.locator('.card[data-section="tools"]').waitFor({ timeout: 60000 });
    assert.equal(await text(page, '.card[data-section="tools"] .verdict.bad'), '没有找到 ffmpeg，任务无法运行。');
    assert.ok(await page.locator('.card[data-section="tools"] button', { hasText: '下载安装 FFmpeg 组件' }).isVisible());
    assert.equal(await text(page, '.card[data-section="encoders"] .env-detail'), '没有测试（未找到 ffmpeg）。');
    await screenshot(page, 'env-without-ffmpeg');
    // The installer starts from the page; without a service address it says why it failed.
    await page.locator('.card[data-section="tools"] button', { hasText: '下载安装 FFmpeg 组件' }).click();
    const failure = page.locator('.card[data-section="tools"] .env-detail.bad');
    await failure.waitFor({ timeout: 120000 });
    assert.match(await failure.textContent(), /^安装失败: .+/);
    assert.ok(await page.locator('.card[data-section="tools"] button', { hasText: '下载安装 FFmpeg 组件' }).isEnabled());

    await page.click('.nav-btn[data-page="account"]');
    const source = page.locator('.kv-row', { hasText: '组件来源' }).locator('.kv-v');
    await source.waitFor({ timeout: 60000 });
    assert.equal(await source.textContent(), '缺失');

    const src = path.join(work, 'src');
    makeClips(src, 1);
    await quickFissionSettings(page, src, path.join(work, 'dst'), { count: 1 });
    await page.click('#start');
    await waitForIdle(page);
    assert.equal(await text(page, '#statusText'), '任务未执行');
    assert.match(await text(page, '#jobSummary .js-reason'), /^未找到 ffmpeg \/ ffprobe：未找到 ffmpeg/);
    await screenshot(page, 'task-stopped-no-ffmpeg');
  });
});

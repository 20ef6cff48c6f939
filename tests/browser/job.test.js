// Real jobs started from the page: ffmpeg on tiny generated clips, the log,
// the progress and the end state; a cancel during an encode while the user
// moves between pages; the account page after a job; the folder browser and
// the opener (recorded through FISSORA_OPENER instead of a real file manager).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  startSession, makeClips, listFiles, quickFissionSettings, waitForIdle, tempDir, screenshot,
  storedSettings, isRunning, logRows,
} from './support.js';

let session;
let server;
let page;
let work;
let openerLog;

before(async () => {
  work = tempDir('fissora-job-');
  openerLog = path.join(work, 'opened.txt');
  const recorder = path.join(work, 'record-opener.sh');
  // Records what it was asked to open, and the signals it was started with. Only shell
  // builtins read the status: a forked helper would catch the shell's own mask while it waits.
  fs.writeFileSync(recorder, `#!/bin/sh\nwhile IFS= read -r l; do case "$l" in SigBlk:*|SigIgn:*) printf '%s\\n' "$l";; esac; ` +
    `done < /proc/$$/status > '${openerLog}.signals'\n` +
    `printf '%s\\n' "$1" >> '${openerLog}'\n`, { mode: 0o755 });
  ({ server, page } = session = await startSession({ FISSORA_OPENER: recorder }));
});
after(() => session?.close());

const text = (sel) => page.locator(sel).first().textContent();

// Collects every text the percentage and counter show while a job runs.
async function watchProgress() {
  await page.evaluate(() => {
    window.__seen = { percent: [], counter: [], status: [] };
    const watch = (id, list) => new MutationObserver(() => {
      list.push(document.getElementById(id).textContent);
    }).observe(document.getElementById(id), { childList: true, characterData: true, subtree: true });
    watch('percent', window.__seen.percent);
    watch('counter', window.__seen.counter);
    watch('statusText', window.__seen.status);
  });
}

test('a fission job runs from the page to its end', async () => {
  const src = path.join(work, 'src1');
  const dst = path.join(work, 'dst1');
  makeClips(src, 1);
  makeClips(path.join(src, '子目录'), 1);
  fs.renameSync(path.join(src, '子目录', 'clip1.mp4'), path.join(src, '子目录', 'clip2.mp4'));
  await quickFissionSettings(page, src, dst, { count: 2 });
  await watchProgress();

  await page.click('#start');
  assert.equal(await text('#start'), '处理中…');
  assert.ok(await page.locator('#start').isDisabled());
  await waitForIdle(page);

  assert.equal(await text('#statusText'), '已完成');
  assert.equal(await page.locator('#statusDot').getAttribute('class'), 'dot on');
  assert.equal(await text('#percent'), '100%');
  assert.equal(await text('#counter'), '成功 4 · 失败 0');
  assert.equal(await text('#start'), '开始裂变');
  assert.ok(await page.locator('#cancel').isDisabled());
  const seen = await page.evaluate(() => window.__seen);
  assert.ok(seen.counter.includes('启动中…'));
  // The progress line names the file it is at.
  assert.ok(seen.counter.some((c) => /^素材 1\/2 · 第 [12]\/2 份 · clip1\.mp4$/.test(c)), seen.counter.join(' | '));
  assert.ok(seen.counter.some((c) => /^素材 2\/2 · 第 [12]\/2 份 · 子目录\/clip2\.mp4$/.test(c)), seen.counter.join(' | '));
  assert.ok(seen.status.includes('任务运行中'));
  assert.ok(seen.status.includes('编码中'), seen.status.join(' | '));

  const outputs = listFiles(dst);
  assert.deepEqual(outputs, ['clip1.mp4', 'clip1_2.mp4', '子目录/clip2.mp4', '子目录/clip2_2.mp4']);

  assert.ok(await page.locator('#logBadge').isVisible(), 'lines arrived while the log page was hidden');
  await page.click('.nav-btn[data-page="log"]');
  assert.ok(await page.locator('#logBadge').isHidden());
  const rows = await logRows(page);
  const ofKind = (k) => rows.filter((r) => r.cls === 'log-line ' + k);
  assert.ok(ofKind('banner').length >= 1);
  assert.equal(ofKind('ok').length, 4);
  assert.equal(ofKind('err').length, 0);
  assert.ok(ofKind('sep').length >= 2);
  assert.ok(ofKind('file').some((r) => r.text.includes('clip2.mp4')));
  await screenshot(page, 'job-done-log');

  // The log page opens the output folder through the bridge.
  fs.rmSync(openerLog, { force: true });
  await page.locator('.mini', { hasText: '打开成品目录' }).click();
  await page.waitForFunction(() => true);
  for (let i = 0; i < 50 && !fs.existsSync(openerLog); i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(fs.readFileSync(openerLog, 'utf8'), dst + '\n');
  await page.click('.nav-btn[data-page="fission"]');
});

test('the output-folder button refuses a folder that is not there', async () => {
  fs.rmSync(openerLog, { force: true });
  const missing = path.join(work, 'not-there');
  await page.evaluate(([d]) => window.ZMApp.setDirs('/tmp', d), [missing]);
  await page.click('.nav-btn[data-page="log"]');
  await page.locator('.mini', { hasText: '打开成品目录' }).click();
  await page.waitForFunction(() => {
    const l = document.querySelectorAll('#logView .log-line.err');
    return l.length && l[l.length - 1].textContent.startsWith('打开目录失败: ');
  });
  assert.equal(await page.locator('#logView .log-line.err').last().textContent(), '打开目录失败: 文件夹不存在: ' + missing);
  assert.ok(!fs.existsSync(openerLog));
  await page.evaluate(() => window.ZMApp.setDirs('/tmp', ''));
  await page.locator('.mini', { hasText: '打开成品目录' }).click();
  await page.waitForFunction(() => {
    const l = document.querySelectorAll('#logView .log-line.err');
    return l.length && l[l.length - 1].textContent === '尚未设置成品目录';
  });
  await page.click('.nav-btn[data-page="fission"]');
});

test('cancel during an encode, with page changes while the job runs', async () => {
  const src = path.join(work, 'src2');
  const dst = path.join(work, 'dst2');
  makeClips(src, 1, { seconds: 20 });
  // Upscaled and denoised so that one encode lasts long enough to be caught.
  await quickFissionSettings(page, src, dst, {
    count: 3, extra: { denoise: true, deband: true }, quality: { customW: 1920, customH: 1080, preset: 'quality' },
  });
  await page.click('#start');
  await page.waitForFunction(() => document.getElementById('statusText').textContent === '编码中', null, { timeout: 60000 });

  await page.click('.nav-btn[data-page="quality"]');
  assert.ok(await page.locator('#globalActionbar').isHidden());
  await page.click('.nav-btn[data-page="fission"]');
  assert.ok(await page.locator('#content > #globalActionbar.local').isVisible());
  assert.equal(await text('#start'), '处理中…');
  assert.ok(await page.locator('#start').isDisabled());
  assert.ok(await page.locator('#cancel').isEnabled());
  assert.equal(await page.inputValue('#srcDir'), src);
  await page.click('.nav-btn[data-page="toPortrait"]');
  assert.equal(await text('#start'), '处理中…', 'another task page does not relabel a running job');
  assert.ok(await page.locator('#cancel').isEnabled());
  await screenshot(page, 'job-running');

  const percentBefore = await page.evaluate(() => document.getElementById('barFill').style.width);
  await page.click('#cancel');
  assert.ok(await page.locator('#cancel').isDisabled(), 'the cancel button disables itself at once');
  const t0 = Date.now();
  await waitForIdle(page, 30000);
  const stopMs = Date.now() - t0;
  console.log(`# cancel reached the page's idle state in ${stopMs} ms`);

  assert.equal(await text('#statusText'), '已取消');
  assert.equal(await page.locator('#statusDot').getAttribute('class'), 'dot warn');
  const dotColour = await page.locator('#statusDot').evaluate((e) => getComputedStyle(e).backgroundColor);
  assert.equal(dotColour, 'rgb(152, 160, 179)', 'a cancelled job shows the idle grey dot');
  assert.equal(await text('#percent'), '—');
  assert.match(await text('#counter'), /^成功 0 · 失败 0$/);
  assert.equal(await text('#start'), '开始转竖屏');
  assert.ok(percentBefore !== '', 'the bar had moved');
  await page.click('.nav-btn[data-page="log"]');
  const warns = (await logRows(page)).filter((r) => r.cls === 'log-line warn').map((r) => r.text);
  assert.ok(warns.includes('正在取消…（等待当前片段结束）'), warns.join(' | '));
  assert.equal(await isRunning(page), false);
  assert.equal(await page.evaluate(() => window.ZMBridge.invoke('is_running', {})), false);
  await page.click('.nav-btn[data-page="fission"]');
});

test('the account page shows the new totals after a job', async (t) => {
  const probe = await page.evaluate(() => window.ZMBridge.invoke('get_account_info', {}).then(() => 'ok', (e) => String(e)));
  if (probe !== 'ok') {
    t.skip('get_account_info is not in this build: ' + probe);
    return;
  }
  const src = path.join(work, 'src3');
  const dst = path.join(work, 'dst3');
  makeClips(src, 1);
  await quickFissionSettings(page, src, dst, { count: 1 });
  const before = await page.evaluate(() => window.ZMBridge.invoke('get_account_info', {}));
  await page.click('#start');
  await page.click('.nav-btn[data-page="account"]');
  await waitForIdle(page);
  const jobs = String(Number(before.stats.totalJobs || 0) + 1);
  await page.waitForFunction((n) => {
    const tile = document.querySelector('.stat .stat-num');
    return tile && tile.textContent === n;
  }, jobs, { timeout: 15000 });
  const nums = await page.locator('.stat .stat-num').allTextContents();
  assert.deepEqual(nums, [jobs, String(Number(before.stats.totalFiles || 0) + 1),
    String(Number(before.stats.totalCopies || 0) + 1)]);
  assert.equal(await page.locator('.kv-row', { hasText: '最近任务' }).locator('.kv-v').textContent(), '视频裂变 ×1');
  await screenshot(page, 'account-after-job');

  await page.locator('.mini', { hasText: '清空统计' }).click();
  await page.waitForFunction(() => {
    const tile = document.querySelector('.stat .stat-num');
    return tile && tile.textContent === '0';
  });
  assert.equal(await page.locator('.kv-row', { hasText: '首次使用' }).locator('.kv-v').textContent(), '—');
});

test('the in-page folder browser picks a folder', async () => {
  const target = path.join(work, '选 这个');
  fs.mkdirSync(path.join(target, 'inner'), { recursive: true });
  await page.click('.nav-btn[data-page="fission"]');
  await page.click('#pickDst');
  const dialog = page.locator('.zm-folder-browser');
  await dialog.waitFor();
  await dialog.locator('.zm-folder-path').fill(work);
  await dialog.locator('.zm-folder-path').press('Enter');
  await dialog.locator('.zm-folder-item', { hasText: '选 这个' }).click();
  await dialog.locator('.zm-folder-item', { hasText: 'inner' }).waitFor();
  await screenshot(page, 'folder-browser');
  await dialog.locator('.zm-folder-choose').click();
  assert.equal(await dialog.count(), 0);
  assert.equal(await page.inputValue('#dstDir'), target);
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('zm-fissora-v2')).dstDir), target);

  // Cancelling changes nothing.
  const srcBefore = [await page.inputValue('#srcDir'), (await storedSettings(page)).srcDir];
  assert.equal(srcBefore[0], srcBefore[1]);
  await page.click('#pickSrc');
  await dialog.waitFor();
  await dialog.getByText('取消', { exact: true }).click();
  assert.deepEqual([await page.inputValue('#srcDir'), (await storedSettings(page)).srcDir], srcBefore);
});

test('a folder whose name is not text is listed, opened, chosen and scanned', async () => {
  // GBK bytes, as a folder copied from a Windows archive is named.
  const target = Buffer.concat([Buffer.from(work + '/'), Buffer.from([0xB2, 0xE2])]);
  fs.mkdirSync(Buffer.concat([target, Buffer.from('/inner')]), { recursive: true });
  fs.writeFileSync(Buffer.concat([target, Buffer.from('/clip.mp4')]), 'x');
  await page.click('.nav-btn[data-page="fission"]');
  await page.click('#pickSrc');
  const dialog = page.locator('.zm-folder-browser');
  await dialog.waitFor();
  await dialog.locator('.zm-folder-path').fill(work);
  await dialog.locator('.zm-folder-path').press('Enter');
  // Shown with U+FFFD, yet it opens.
  await dialog.locator('.zm-folder-item', { hasText: '\uFFFD\uFFFD' }).click();
  await dialog.locator('.zm-folder-item', { hasText: 'inner' }).waitFor();
  await dialog.locator('.zm-folder-choose').click();
  const chosen = await page.inputValue('#srcDir');
  assert.equal(chosen, 'file://' + work + '/%B2%E2');
  assert.equal(await page.evaluate((srcDir) => window.ZMBridge.invoke('scan_preview', { srcDir }), chosen), 1);
});

test('the maker link opens through open_external', async () => {
  fs.rmSync(openerLog, { force: true });
  await page.click('#siteLink');
  for (let i = 0; i < 100 && !fs.existsSync(openerLog); i++) await new Promise((r) => setTimeout(r, 50));
  assert.match(fs.readFileSync(openerLog, 'utf8'), /^https:\/\/www\.lanqi-soft\.com\/?\n$/);
  assert.equal(page.url().startsWith(server.origin), true, 'the page itself did not navigate');
  // The server blocks Ctrl-C for itself; the browser it starts must not inherit that.
  const signals = fs.readFileSync(openerLog + '.signals', 'utf8');
  assert.match(signals, /^SigBlk:\s+0+$/m, signals);
  const ignored = BigInt('0x' + /^SigIgn:\s+([0-9a-f]+)$/m.exec(signals)[1]);
  for (const sig of [1, 2, 13, 15]) assert.equal((ignored >> BigInt(sig - 1)) & 1n, 0n, `signal ${sig} ignored`);
});

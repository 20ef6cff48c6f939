// A job's whole run log: the view keeps its heading and the latest 3,000
// lines, and "保存为文本" writes every line of the job as the program keeps it
// in the data folder. 1,600 broken files give two lines each; an ffprobe
// stand-in beside a copy of the program refuses them at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import {
  startSession, quickFissionSettings, waitForIdle, tempDir, screenshot, copyProgram, logRows,
} from './support.js';

const FILES = 1520;

let session;
let server;
let page;
let work;

before(async () => {
  work = tempDir('fissora-wholelog-');
  const prog = path.join(work, 'prog');
  fs.mkdirSync(prog);
  copyProgram(prog);
  fs.symlinkSync(execFileSync('sh', ['-c', 'command -v ffmpeg']).toString().trim(), path.join(prog, 'ffmpeg'));
  fs.writeFileSync(path.join(prog, 'ffprobe'), '#!/bin/sh\necho "moov atom not found" >&2\nexit 1\n', { mode: 0o755 });
  ({ server, page } = session = await startSession({}, { bin: path.join(prog, 'fissora') }));
});
after(() => session?.close());

test('save writes the whole log of a job longer than the view', { timeout: 600000 }, async () => {
  const src = path.join(work, 'src');
  const dst = path.join(work, 'dst');
  fs.mkdirSync(src);
  for (let i = 1; i <= FILES; i++) fs.writeFileSync(path.join(src, `broken${String(i).padStart(4, '0')}.mp4`), 'not a video');
  await quickFissionSettings(page, src, dst, { count: 2 });
  await page.click('#start');
  await waitForIdle(page, 540000);
  assert.equal(await page.locator('#counter').textContent(), '成功 0 · 失败 ' + 2 * FILES);

  await page.click('.nav-btn[data-page="log"]');
  const rows = await logRows(page);
  const gaps = rows.filter((r) => r.cls === 'log-gap');
  assert.equal(gaps.length, 1);
  assert.match(gaps[0].text, /^已省略前 \d+ 行$/, 'the view says it left lines out');
  const shown = rows.filter((r) => r.cls.startsWith('log-line')).map((r) => r.text);
  assert.ok(shown.some((t) => t.startsWith('随机种子: ')), 'the heading stays in the view');
  assert.ok(!shown.includes('[1/' + FILES + '] broken0001.mp4'), 'the first file is out of the view');

  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.locator('.mini', { hasText: '保存为文本' }).click(),
  ]);
  const saved = fs.readFileSync(await download.path(), 'utf8');
  const lines = saved.split('\n');
  assert.ok(lines.some((l) => l.startsWith('任务开始 · ')), 'the job heading of the page');
  assert.ok(lines.some((l) => l.startsWith('随机种子: ')));
  for (let i = 1; i <= FILES; i++) {
    const name = `[${i}/${FILES}] broken${String(i).padStart(4, '0')}.mp4`;
    assert.ok(lines.includes(name), name + ' is in the saved log');
  }
  assert.equal(lines.filter((l) => l.startsWith('  探测失败: ')).length, FILES);
  assert.ok(lines.includes('处理完成: 成功 0, 失败 ' + 2 * FILES));
  assert.ok(!saved.includes('已省略'), 'nothing is left out of the saved log');
  const note = await page.locator('#logNote').textContent();
  assert.match(note, /^已保存为 fissora-log-\d{8}-\d{4}\.txt（(\d+) 行）$/);
  assert.equal(Number(/（(\d+) 行）/.exec(note)[1]), lines.length - 1);
  await screenshot(page, 'log-saved-whole');

  // The program keeps it as one file per job in the data folder.
  const logs = fs.readdirSync(path.join(server.env.APPDATA, 'Fissora', 'logs'));
  assert.equal(logs.length, 1);
  assert.match(logs[0], /^job-\d{13}-1\.log$/);
});

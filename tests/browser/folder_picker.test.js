// The in-page folder browser of `fissora serve`: it chooses the folder it
// shows or nothing, makes a new folder on request, counts videos as the job
// will, and works from the keyboard; so does the recent-folders menu.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startSession, makeClips, tempDir, screenshot } from './support.js';

let session;
let server;
let context;
let page;
let work;

before(async () => {
  work = tempDir('fissora-picker-');
  ({ server, context, page } = session = await startSession());
});
after(() => session?.close());

const dialog = () => page.locator('.zm-folder-browser');
const problem = () => page.locator('.zm-folder-problem').textContent();

async function openPicker(button) {
  await page.click(button);
  await dialog().waitFor();
}

async function listed(dir) {
  await page.waitForFunction((d) => document.querySelector('.zm-folder-path').value === d, dir);
}

test('a typed path that is not there is never chosen; it can be made on request', async () => {
  const before = path.join(work, '已有');
  fs.mkdirSync(before);
  await page.evaluate(([d]) => window.ZMApp.setDirs('', d), [before]);
  await openPicker('#pickDst');
  await listed(before);

  const wanted = path.join(work, '新成品');
  await page.fill('.zm-folder-path', wanted);
  assert.ok(await page.locator('.zm-folder-choose').isDisabled(), 'a typed path is not chosen before it is listed');
  await page.press('.zm-folder-path', 'Enter');
  await page.waitForFunction(() => document.querySelector('.zm-folder-problem').textContent !== '');
  assert.match(await problem(), /^文件夹不存在: /);
  assert.ok(await page.locator('.zm-folder-choose').isDisabled());
  await page.locator('.zm-folder-choose').click({ force: true });
  assert.ok(await dialog().isVisible(), 'the browser stays open');
  assert.equal(await page.inputValue('#dstDir'), before, 'the field keeps its folder');
  await screenshot(page, 'picker-missing-path');

  // "新建文件夹" offers the typed name and checks what is typed instead.
  await page.click('.zm-folder-new');
  assert.equal(await page.inputValue('.zm-folder-name'), '新成品');
  for (const [bad, why] of [['a/b', /不能含/], ['..', /不能用/], ['', /请输入/], ['trail.', /结尾/]]) {
    await page.fill('.zm-folder-name', bad);
    await page.press('.zm-folder-name', 'Enter');
    await page.waitForFunction(() => document.querySelector('.zm-folder-problem').textContent !== '');
    assert.match(await problem(), why, bad);
    await page.evaluate(() => { document.querySelector('.zm-folder-problem').textContent = ''; });
  }
  assert.deepEqual(fs.readdirSync(work).sort(), ['已有'], 'nothing was made of a refused name');
  await page.fill('.zm-folder-name', '新成品');
  await screenshot(page, 'picker-new-folder');
  await page.click('.zm-folder-make button:has-text("创建")');
  // The field showed the typed path already; the choice holds once the new folder is listed.
  await page.waitForFunction(() => !document.querySelector('.zm-folder-choose').disabled);
  assert.equal(await page.inputValue('.zm-folder-path'), wanted);
  assert.ok(fs.statSync(wanted).isDirectory());
  await page.click('.zm-folder-choose');
  await dialog().waitFor({ state: 'detached' });
  assert.equal(await page.inputValue('#dstDir'), wanted);

  // Making it again is refused with the reason.
  await openPicker('#pickDst');
  await listed(wanted);
  await page.click('.zm-folder-up');
  await listed(work);
  await page.click('.zm-folder-new');
  await page.fill('.zm-folder-name', '新成品');
  await page.press('.zm-folder-name', 'Enter');
  await page.waitForFunction(() => document.querySelector('.zm-folder-problem').textContent !== '');
  assert.match(await problem(), /^已有同名的文件或文件夹/);
  await page.keyboard.press('Escape');   // the new-folder row first
  assert.ok(await page.locator('.zm-folder-make').isHidden());
  await page.keyboard.press('Escape');
  await dialog().waitFor({ state: 'detached' });
  assert.equal(await page.inputValue('#dstDir'), wanted);
});

test('videos are counted with their sub-folders; the keyboard reaches every row and stays in the browser', async () => {
  const src = path.join(work, '素材');
  makeClips(src, 1);
  makeClips(path.join(src, '子目录'), 2);
  await page.evaluate(([s]) => window.ZMApp.setDirs(s, ''), [src]);
  await page.waitForFunction(() => document.getElementById('srcCount').textContent === '共 3 个视频');
  await page.focus('#pickSrc');
  await page.keyboard.press('Enter');
  await dialog().waitFor();
  await listed(src);
  await page.waitForFunction(() => document.querySelector('.zm-folder-summary').textContent.includes('视频'));
  assert.equal(await page.locator('.zm-folder-summary').textContent(), '1 个子文件夹 · 1 个文件 · 共 3 个视频（含子文件夹）');

  // Tab from the path field reaches the folder row; Enter opens it.
  let reached = false;
  for (let i = 0; i < 4 && !reached; i++) {
    await page.keyboard.press('Tab');
    reached = await page.evaluate(() => document.activeElement.classList.contains('zm-folder-item'));
  }
  assert.ok(reached, 'a folder row takes the focus');
  await page.keyboard.press('Enter');
  await listed(path.join(src, '子目录'));
  // However often Tab is pressed, the focus stays in the browser.
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press(i % 3 ? 'Tab' : 'Shift+Tab');
    assert.ok(await page.evaluate(() => !!document.activeElement.closest('.zm-folder-box')), 'Tab ' + i);
  }
  await page.keyboard.press('Escape');
  await dialog().waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'pickSrc', 'the focus goes back where it was');
  assert.equal(await page.inputValue('#srcDir'), src);
});

test('the recent-folders menu works from the keyboard', async () => {
  const one = path.join(work, 'one');
  const two = path.join(work, 'two');
  await page.evaluate(([a, b]) => { window.ZMApp.setDirs('', a); window.ZMApp.setDirs('', b); }, [one, two]);
  await page.focus('#dstDir');
  await page.keyboard.press('ArrowDown');
  await page.locator('.recent-menu').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.textContent), two);
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), one);
  await screenshot(page, 'picker-recent-menu');
  await page.keyboard.press('Enter');
  await page.locator('.recent-menu').waitFor({ state: 'detached' });
  assert.equal(await page.inputValue('#dstDir'), one);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'dstDir');
  // Escape closes it and leaves the focus on the field.
  await page.keyboard.press('ArrowDown');
  await page.locator('.recent-menu').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('.recent-menu').waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'dstDir');
  assert.deepEqual(page.problems, []);
});

test('the page asks for nothing that is not there (its icon included)', async () => {
  const missing = [];
  const tab = await context.newPage();
  tab.on('response', (r) => { if (r.status() >= 400) missing.push(r.status() + ' ' + r.url()); });
  await tab.goto(server.url);
  await tab.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 60000 });
  await tab.waitForTimeout(500);
  assert.deepEqual(missing, []);
  await tab.close();
});

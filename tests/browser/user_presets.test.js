// The person's own presets on the fission page (saved by the program with its
// settings), and "跳过已有成品", which a start sends along.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  startSession, makeClips, quickFissionSettings, waitForIdle, tempDir, screenshot,
} from './support.js';

let session;
let server;
let page;
let work;

before(async () => {
  work = tempDir('fissora-presets-');
  ({ server, page } = session = await startSession());
});
after(() => session?.close());

const userPresets = () => page.$$eval('.user-preset', (bs) => bs.map((b) => [
  b.querySelector('.preset-name').textContent, b.querySelector('.preset-desc').textContent, b.classList.contains('active'),
]));
const enabledText = () => page.locator('.card .toolbar .toolbar-text').first().textContent();

async function submitName(name) {
  await page.fill('#userPresetName', name);
  await page.keyboard.press('Enter');
}

test('save, apply, rename and delete presets of ones own; the built-in four stay', async () => {
  await page.click('.nav-btn[data-page="fission"]');
  await page.waitForSelector('.user-presets .form-hint');
  assert.equal(await page.locator('.user-presets .form-hint').textContent(), '还没有保存的预设。调好各项后点「保存当前设置为预设」。');

  await page.click('.preset[data-preset="extreme"]');
  await page.fill('#fissionCount', '5');
  await page.click('.mini[data-user-action="save"]');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'userPresetName', 'the name field takes the focus');
  const refusals = [
    ['', '请填写预设名称'],
    ['标准', '「标准」是内置预设的名称，请换一个'],
    ['一二三四五六七八九十一二三四五六七八九十一', '预设名称不能超过 20 个字'],
  ];
  for (const [name, said] of refusals) {
    await submitName(name);
    await page.waitForFunction((t) => document.querySelector('.user-preset-msg').textContent === t, said);
  }
  await submitName(' 我的极限 ');
  await page.waitForSelector('.user-preset');
  assert.deepEqual(await userPresets(), [['我的极限', '25 项 · 每素材 5 份', true]]);

  // Another setting, then the saved one back: items, copies and quality.
  await page.click('.preset[data-preset="light"]');
  await page.fill('#fissionCount', '2');
  await page.click('.nav-btn[data-page="quality"]');
  await page.evaluate(() => window.ZMApp.store.set({ quality: { crf: 30 } }));
  await page.click('.nav-btn[data-page="fission"]');
  assert.equal(await enabledText(), '当前已启用 3 项');
  await page.click('.user-preset[data-name="我的极限"]');
  assert.equal(await enabledText(), '当前已启用 25 项');
  assert.equal(await page.inputValue('#fissionCount'), '5');
  const state = await page.evaluate(() => window.ZMApp.state);
  assert.notEqual(state.quality.crf, 30, 'the saved quality came back');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.name), '我的极限', 'focus stays on the preset');

  // A second one; a name already taken is refused on rename too.
  await page.click('.mini[data-user-action="save"]');
  await submitName('甲');
  await page.waitForFunction(() => document.querySelectorAll('.user-preset').length === 2);
  await page.locator('.user-preset-row', { has: page.locator('[data-name="甲"]') }).locator('[data-user-action="rename"]').click();
  assert.equal(await page.inputValue('#userPresetName'), '甲');
  await submitName('我的极限');
  await page.waitForFunction(() => document.querySelector('.user-preset-msg').textContent === '已有名为「我的极限」的预设，请换一个名称');
  await submitName('乙');
  await page.waitForSelector('.user-preset[data-name="乙"]');
  assert.deepEqual((await userPresets()).map((p) => p[0]), ['我的极限', '乙']);

  // The built-in presets have neither rename nor delete.
  assert.equal(await page.locator('.preset[data-preset]').count(), 4);
  assert.equal(await page.locator('.preset[data-preset] ~ [data-user-action], .presets:not(.user-preset-list) [data-user-action]').count(), 0);

  // Kept by the program: a reload shows them, and the settings store holds them.
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  await page.waitForSelector('.user-preset');
  assert.deepEqual((await userPresets()).map((p) => p[0]), ['我的极限', '乙']);
  const store = JSON.parse(fs.readFileSync(path.join(server.env.XDG_CONFIG_HOME, 'zenmosoft', 'settings.json'), 'utf8'));
  assert.deepEqual(JSON.parse(store.userPresets).map((p) => [p.name, p.fissionCount]), [['我的极限', 5], ['乙', 5]]);
  await screenshot(page, 'user-presets');

  await page.locator('.user-preset-row', { has: page.locator('[data-name="乙"]') }).locator('[data-user-action="delete"]').click();
  assert.equal(await page.locator('#barNotice .notice-text').textContent(), '删除预设「乙」？');
  await page.locator('#barNotice button', { hasText: '删除' }).click();
  await page.waitForFunction(() => document.querySelectorAll('.user-preset').length === 1);
  assert.deepEqual((await userPresets()).map((p) => p[0]), ['我的极限']);
});

test('跳过已有成品 is sent with the start and spares the replace question', { timeout: 180000 }, async () => {
  const src = path.join(work, 'src');
  const dst = path.join(work, 'dst');
  const [clip] = makeClips(src, 1);
  fs.mkdirSync(dst);
  fs.copyFileSync(clip, path.join(dst, 'clip1.mp4'));
  await quickFissionSettings(page, src, dst, { count: 1 });
  const starts = [];
  page.on('request', (r) => {
    if (r.method() === 'POST' && r.url().endsWith('/__zm/invoke')) {
      const body = JSON.parse(r.postData());
      if (body.cmd === 'start_job') starts.push(body.args);
    }
  });

  // Off: the page asks before replacing.
  assert.equal(await page.getAttribute('#skipExisting', 'aria-checked'), 'false');
  await page.click('#start');
  await page.waitForSelector('#barNotice:not([hidden])');
  assert.match(await page.locator('#barNotice .notice-text').textContent(), /^成品目录里已有 1 个同名文件/);
  await page.locator('#barNotice button', { hasText: '先不开始' }).click();
  assert.equal(starts.length, 0);

  await page.click('.skip-existing .opt-label');
  assert.equal(await page.getAttribute('#skipExisting', 'aria-checked'), 'true');
  await page.click('#start');
  await waitForIdle(page);
  assert.equal(starts.length, 1);
  assert.equal(starts[0].skip_existing, true);
  assert.ok(await page.locator('#barNotice').isHidden(), 'no replace question');
  // The choice is kept for the next start.
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  assert.equal(await page.getAttribute('#skipExisting', 'aria-checked'), 'true');
});

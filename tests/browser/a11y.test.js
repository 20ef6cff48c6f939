// What a screen reader needs of every page: each control has a name (its
// visible label tied to it), sliders say their value with its unit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { startSession, screenshot } from './support.js';

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// axe-core's serious and critical findings on the page as it stands.
async function axeFindings(page) {
  if (!(await page.evaluate(() => !!window.axe))) await page.evaluate(axeSource);
  return page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] })).violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ') + ' ' + (n.any[0]?.message || '')).join(' | ')));
}

let session;
let page;

before(async () => {
  ({ page } = session = await startSession());
});
after(() => session?.close());

// The controls on screen whose accessible name is empty, by a short description.
function unnamedControls() {
  const name = (e) => {
    if (e.getAttribute('aria-label')) return e.getAttribute('aria-label');
    const by = e.getAttribute('aria-labelledby');
    if (by) return by.split(/\s+/).map((id) => document.getElementById(id)?.textContent || '').join(' ');
    if (e.labels && e.labels.length) return Array.from(e.labels).map((l) => l.textContent).join(' ');
    if (e.matches('button, [role="checkbox"]')) return e.textContent;
    return e.title || '';
  };
  return Array.from(document.querySelectorAll('input, select, textarea, button, [role="checkbox"]'))
    .filter((e) => e.offsetParent !== null && e.type !== 'hidden')
    .filter((e) => !name(e).trim())
    .map((e) => e.outerHTML.slice(0, 120));
}

test('every control of every page has a name; sliders announce value and unit', async () => {
  await page.click('.nav-btn[data-page="fission"]');
  await page.locator('.mini', { hasText: '全选所有项' }).click();
  for (const id of ['fission', 'toPortrait', 'toLandscape', 'quality', 'help', 'log', 'env', 'account']) {
    await page.click(`.nav-btn[data-page="${id}"]`);
    await page.waitForFunction(() => !document.querySelector('#content .waiting'), null, { timeout: 30000 }).catch(() => {});
    assert.deepEqual(await page.evaluate(unnamedControls), [], id);
  }
  await page.click('.nav-btn[data-page="fission"]');
  // An item's box is named by the item; the copies field by its label.
  assert.equal(await page.locator('.opt[data-key="speed"] .check').getAttribute('aria-label'), '随机变速');
  assert.equal(await page.getByLabel('每素材生成份数').count(), 1);
  // A slider with a unit says it; moving it changes what is said.
  const slider = page.locator('input.slider[aria-valuetext$="%"]').first();
  assert.ok(await slider.count(), 'a slider with a percent unit');
  const before = await slider.getAttribute('aria-valuetext');
  await slider.focus();
  await page.keyboard.press('ArrowRight');
  const after = await slider.getAttribute('aria-valuetext');
  assert.notEqual(after, before);
  assert.match(after, /^-?\d+(\.\d+)?%$/);
  await page.click('.preset[data-preset="standard"]');
  assert.deepEqual(page.problems, []);
});

test('the focus stays where the person is when the page redraws', async () => {
  await page.click('.nav-btn[data-page="fission"]');
  const focused = () => page.evaluate(() => {
    const a = document.activeElement;
    return a === document.body ? 'BODY' : a.dataset.preset || a.dataset.all || a.getAttribute('aria-label') || a.id;
  });
  await page.focus('.preset[data-preset="light"]');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.preset.active')?.dataset.preset === 'light');
  assert.equal(await focused(), 'light');
  await page.focus('.mini[data-all="on"]');
  await page.keyboard.press('Enter');
  assert.equal(await focused(), 'on');
  await page.focus('.card[data-group="color"] .group-switch .check');
  await page.keyboard.press('Space');
  assert.equal(await focused(), '色彩调整：整组启用');
  await page.click('.preset[data-preset="standard"]');
});

test('axe-core finds nothing serious on any page, nor in the folder browser', async () => {
  await page.click('.nav-btn[data-page="fission"]');
  await page.locator('.mini', { hasText: '全选所有项' }).click();
  for (const id of ['fission', 'toPortrait', 'toLandscape', 'quality', 'help', 'log', 'env', 'account']) {
    await page.click(`.nav-btn[data-page="${id}"]`);
    await page.waitForFunction(() => !document.querySelector('#content .waiting'), null, { timeout: 30000 }).catch(() => {});
    await page.waitForTimeout(300);
    assert.deepEqual(await axeFindings(page), [], id);
  }
  await page.click('.nav-btn[data-page="fission"]');
  await page.click('#pickDst');
  await page.locator('.zm-folder-item').first().waitFor();
  assert.deepEqual(await axeFindings(page), [], 'folder browser');
  await page.keyboard.press('Escape');
  await page.click('.preset[data-preset="standard"]');
  await screenshot(page, 'a11y-fission-contrast');
});

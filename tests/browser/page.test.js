// The page in Chromium against a real `fissora serve`: navigation and the
// moving action bar, presets and the select-all buttons, hideWhen, stored
// settings, the run log's cap and badge, data shown as text, and a
// screenshot of every page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startSession, screenshot, storedSettings, isRunning, logRows,
} from './support.js';

let session;
let page;

before(async () => {
  ({ page } = session = await startSession());
});
after(() => session?.close());

const text = (sel) => page.locator(sel).first().textContent();
// The fission values the page stored for its next start.
const fission = async () => (await storedSettings(page)).fission;
// The items whose boxes show a tick.
const ticked = () => page.$$eval('.opt', (rows) => rows
  .filter((r) => r.querySelector(':scope > .check').getAttribute('aria-checked') === 'true')
  .map((r) => r.dataset.key).sort());
const itemCount = () => page.locator('.opt').count();

test('start-up shows the fission page with the action bar inside it', async () => {
  assert.equal(await page.title(), '岚栖视频批量裂变工具v1.3');
  assert.equal(await text('#pageSub'), '视频裂变 · 批量去重');
  assert.equal(await text('#statusText'), '就绪');
  assert.match(await text('#envText'), /^(显卡加速：(可用|不可用)|编码器检测失败)$/);
  assert.equal(await text('#start'), '开始裂变');
  assert.ok(await page.locator('#content #globalActionbar.local').isVisible());
  assert.equal(await page.locator('.preset.active').getAttribute('data-preset'), 'standard');
  assert.equal(await page.locator('.toolbar-text').textContent(), '当前已启用 8 项');
  assert.deepEqual(page.problems, []);
});

// The page's scripts are deferred, so the engine draws index.html as it
// comes before they run: the frame must read then as the scripts leave it.
test('the frame drawn before the scripts run reads as it does after', async () => {
  const frameText = () => ({
    nav: [...document.querySelectorAll('.nav-btn')].map((b) => [b.dataset.page, b.querySelector('.nav-label').textContent]),
    start: document.getElementById('start').textContent,
    status: document.getElementById('statusText').textContent,
    title: document.title,
  });
  const raw = await (await page.request.get(page.url())).text();
  const before = await page.evaluate(([html, read]) => {
    const doc = new DOMParser().parseFromString(html, 'text/html');
    return new Function('document', 'return (' + read + ')();')(doc);
  }, [raw, frameText.toString()]);
  const after = await page.evaluate(frameText);
  assert.deepEqual(before, after);
  assert.ok(after.nav.every(([, label]) => label !== ''), 'every page is named');
});

test('the action bar moves between pages and keeps its fields and progress', async () => {
  await page.evaluate(() => window.ZMApp.setDirs('/tmp/素材 a', '/tmp/成品 b'));
  await page.evaluate(() => {
    document.getElementById('percent').textContent = '42%';
    document.getElementById('counter').textContent = 'kept';
  });
  const rows = [
    { id: 'quality', sub: '输出质量设置', bar: false },
    { id: 'toPortrait', sub: '横屏转竖屏', bar: true, label: '开始转竖屏' },
    { id: 'help', sub: '使用帮助', bar: false },
    { id: 'toLandscape', sub: '竖屏转横屏', bar: true, label: '开始转横屏' },
    { id: 'log', sub: '运行日志', bar: false },
    { id: 'fission', sub: '视频裂变 · 批量去重', bar: true, label: '开始裂变' },
  ];
  for (const row of rows) {
    await page.click(`.nav-btn[data-page="${row.id}"]`);
    assert.equal(await text('#pageSub'), row.sub, row.id);
    assert.equal(await page.locator('.nav-btn.active').getAttribute('data-page'), row.id);
    assert.equal(await page.locator('#globalActionbar').count(), 1, 'one bar only');
    assert.equal(await page.locator('#globalActionbar').isVisible(), row.bar, row.id);
    if (row.bar) {
      assert.equal(await page.locator('#content > #globalActionbar.local').count(), 1, row.id);
      assert.equal(await text('#start'), row.label);
    }
    assert.equal(await page.inputValue('#srcDir'), '/tmp/素材 a');
    assert.equal(await text('#percent'), '42%');
    assert.equal(await text('#counter'), 'kept');
  }
  // The task shown last stays the task of the start button on other pages.
  await page.click('.nav-btn[data-page="toLandscape"]');
  await page.click('.nav-btn[data-page="env"]');
  assert.equal(await text('#start'), '开始转横屏');
  await page.evaluate(() => window.ZMApp.renderPage('nonsense'));
  assert.equal(await text('#pageSub'), '');
  assert.ok(await page.locator('#content .page-head h2', { hasText: '视频裂变 · 去重设置' }).isVisible());
  await page.click('.nav-btn[data-page="fission"]');
});

test('checks before a start log their message and send nothing', async () => {
  const rows = [
    ['', '/tmp/out', '请先选择素材目录'],
    ['/tmp/in', '', '请先选择成品目录'],
    ['/tmp/same', '/tmp/same', '成品目录不能与素材目录相同'],
  ];
  for (const [src, dst, message] of rows) {
    await page.evaluate(([s, d]) => window.ZMApp.setDirs(s, d), [src, dst]);
    await page.click('#start');
    assert.equal(await isRunning(page), false, message);
    assert.ok(await page.locator('#cancel').isDisabled(), message);
    await page.click('.nav-btn[data-page="log"]');
    const lines = (await logRows(page)).filter((r) => r.cls === 'log-line err').map((r) => r.text);
    assert.equal(lines.at(-1), message);
    await page.click('.nav-btn[data-page="fission"]');
  }
});

test('presets, select all and clear all, group switch', async () => {
  await page.click('.preset[data-preset="light"]');
  let f = await fission();
  assert.deepEqual(
    Object.keys(f).filter((k) => f[k] === true).sort(), ['faststart', 'scale', 'stripMetadata'],
    'light switches on exactly its items, wmRandomPos included off');
  assert.deepEqual(await ticked(), ['faststart', 'scale', 'stripMetadata']);
  assert.equal(await page.locator('.toolbar-text').textContent(), '当前已启用 3 项');
  assert.equal(await page.locator('.preset.active').getAttribute('data-preset'), 'light');

  await page.click('.preset[data-preset="standard"]');
  f = await fission();
  assert.equal(f.wmRandomPos, false);
  assert.equal(await page.locator('.opt[data-key="watermark"] .param-switch input').isChecked(), false);
  assert.ok(await page.locator('.opt[data-key="watermark"] .params', { hasText: '固定位置' }).isVisible(),
    'after a preset the watermark takes its fixed position');

  // Select all: every switch but the three that spoil the rest, and it says which.
  await page.locator('.mini', { hasText: '全选所有项' }).click();
  f = await fission();
  const left = Object.keys(f).filter((k) => f[k] === false);
  assert.deepEqual(left.sort(), ['audioRemove', 'grayscale', 'vflip']);
  assert.equal((await ticked()).length, await itemCount() - 3);
  assert.equal(await page.locator('.preset.active').count(), 0);
  assert.equal((await storedSettings(page)).preset, null);
  assert.equal(await page.locator('.toolbar-text').textContent(), '当前已启用 32 项');
  assert.equal(await page.locator('#barNotice .notice-text').textContent(),
    '已全选，但未开启「移除音轨」「垂直镜像」「黑白画面」：它们与其他项冲突（去掉声音、画面倒置、盖住色彩调整），需要时请单独勾选。');
  assert.equal(await page.locator('.opt[data-key="watermark"] .params', { hasText: '固定位置' }).count(), 0,
    'random position on hides the fixed position');

  await page.locator('.mini', { hasText: '全部取消' }).click();
  f = await fission();
  assert.ok(Object.values(f).filter((v) => typeof v === 'boolean').every((v) => v === false));
  assert.deepEqual(await ticked(), []);
  assert.equal(await page.locator('.toolbar-text').textContent(), '当前已启用 0 项');
  assert.equal(await page.locator('.opt.on').count(), 0);

  await page.locator('.card[data-group="color"] .group-switch').click();
  f = await fission();
  assert.deepEqual([f.eq, f.hue, f.temp, f.gamma], [true, true, true, true]);
  assert.deepEqual(await ticked(), ['eq', 'gamma', 'hue', 'temp']);
  assert.equal(await page.locator('.toolbar-text').textContent(), '当前已启用 4 项');

  // A slider value survives a preset.
  await page.evaluate(() => { window.ZMApp.store.set({ fission: { cropPercent: 2.5 } }); window.ZMApp.goto('fission'); });
  await page.click('.preset[data-preset="strong"]');
  f = await fission();
  assert.equal(f.cropPercent, 2.5);
  assert.equal(await page.locator('.opt[data-key="crop"] .param-val').textContent(), '2.5%');
  assert.equal(await page.locator('.opt[data-key="eq"] .param-val').first().textContent(), '0.020');
});

test('an item toggle redraws only its row; 固定码率 is offered while 码率随机 is off', async () => {
  await page.click('.preset[data-preset="standard"]');
  assert.equal(await page.locator('.opt[data-key="audioReencode"] select').count(), 0);
  await page.locator('.opt[data-key="audioBitrateRandom"] .opt-label').click();
  assert.equal((await fission()).audioBitrateRandom, false);
  assert.equal(await page.locator('.opt[data-key="audioBitrateRandom"] > .check').getAttribute('aria-checked'), 'false');
  assert.equal(await page.locator('.preset.active').count(), 0, 'the highlight is cleared');
  assert.equal(await page.locator('.toolbar-text').textContent(), '当前已启用 8 项', 'count waits for the next rebuild');
  const fixed = page.locator('.opt[data-key="audioReencode"] .param', { hasText: '固定码率' });
  assert.ok(await fixed.isVisible());
  await fixed.locator('select').selectOption('144k');
  assert.equal((await fission()).audioBitrate, '144k');
  assert.equal(await fixed.locator('select').inputValue(), '144k');
  await page.locator('.opt[data-key="audioBitrateRandom"] .check').click();
  assert.equal(await fixed.count(), 0, 'random bitrate on hides it again');
  // Sample rates are stored as numbers.
  await page.locator('.opt[data-key="audioSamplerate"] .check').click();
  await page.locator('.opt[data-key="audioSamplerate"] select').selectOption('48000');
  assert.strictEqual((await fission()).sampleRate, 48000);
});

test('the fission count clamps what it stores but keeps what was typed', async () => {
  const rows = [['0', 1], ['150', 99], ['abc', 1], ['7', 7], ['1', 1]];
  for (const [typed, stored] of rows) {
    await page.fill('#fissionCount', typed).catch(async () => {
      // A number field refuses letters from fill(); type them instead.
      await page.locator('#fissionCount').evaluate((e, v) => { e.value = v; e.dispatchEvent(new Event('input')); }, typed);
    });
    assert.equal((await storedSettings(page)).fissionCount, stored, typed);
    assert.equal(await page.inputValue('#fissionCount'), typed === 'abc' ? '' : typed, 'the field keeps what was typed');
    const hint = await page.locator('.count-hint').textContent();
    assert.equal(hint, stored === 1 ? '每个素材生成 1 份，文件名保持不变。'
      : `每个素材生成 ${stored} 份，第 2 份起文件名加 _2、_3…，每份参数随机不同。`);
  }
});

test('quality fields appear and vanish with their rules', async () => {
  await page.click('.nav-btn[data-page="quality"]');
  const has = (key) => page.locator(`.form-row[data-key="${key}"]`).count();
  assert.equal(await has('customW'), 0);
  await page.locator('.form-row[data-key="resolutionMode"] select').selectOption('custom');
  assert.equal(await has('customW'), 1);
  assert.equal(await has('customH'), 1);
  await page.locator('.form-row[data-key="customW"] input').fill('10000');
  assert.equal((await storedSettings(page)).quality.customW, 10000);
  await page.locator('.form-row[data-key="rateMode"] select').selectOption('bitrate');
  assert.equal(await has('crf'), 0);
  assert.equal(await has('bitrate'), 1);
  await page.locator('.form-row[data-key="audioCodec"] select').selectOption('none');
  assert.equal(await has('audioBitrate'), 0);
  await page.locator('.form-row[data-key="audioCodec"] select').selectOption('aac');
  await page.locator('.form-row[data-key="rateMode"] select').selectOption('crf');
  assert.equal(await page.locator('.form-row[data-key="crf"] .param-val').textContent(), '23');
});

test('conversion pages store their own values', async () => {
  await page.click('.nav-btn[data-page="toLandscape"]');
  await page.locator('.seg-item', { hasText: '纯色背景' }).click();
  assert.ok(await page.locator('.card-title', { hasText: '背景颜色' }).isVisible());
  await page.locator('.form-row select').first().selectOption('custom');
  const w = page.locator('.form-row', { hasText: '自定义宽比' }).locator('input');
  for (const [typed, stored] of [['', 9], ['0', 9], ['-4', 1], ['250', 250], ['21', 21]]) {
    await w.fill(typed);
    assert.equal((await storedSettings(page)).convert.toLandscape.customRatioW, stored, typed);
  }
  await page.locator('.seg-item', { hasText: '2K' }).click();
  const cfg = await page.evaluate(() => window.ZMApp.buildConfig());
  assert.equal(cfg.kind.type, 'convert');
  assert.deepEqual(
    [cfg.kind.options.direction, cfg.kind.options.mode, cfg.kind.options.ratio, cfg.kind.options.resolution],
    ['toLandscape', 'color', 'custom', '2k']);
  assert.equal((await storedSettings(page)).convert.toPortrait.mode, 'blur', 'the other direction is untouched');
  await page.click('.nav-btn[data-page="toPortrait"]');
  assert.equal(await text('.seg-item.active .seg-name'), '模糊背景');
  assert.ok(await page.locator('.card-title', { hasText: '模糊背景参数' }).isVisible());
  assert.equal(await page.locator('.form-row', { hasText: '自定义宽比' }).count(), 0);
  await page.click('.nav-btn[data-page="fission"]');
});

test('each conversion mode shows the settings of its own, and only those', async () => {
  await page.click('.nav-btn[data-page="toLandscape"]');
  const fixed = ['转换模式', '目标比例与尺寸', '模式说明'];
  const rows = [
    ['纯色背景', ['背景颜色'], [['背景色', '#000000']]],
    ['居中裁剪', [], []],
    ['拉伸铺满', [], []],
    ['旋转 90°', [], []],
    ['模糊背景', ['模糊背景参数'], [['模糊强度', '20']]],
  ];
  for (const [mode, cards, captions] of rows) {
    await page.locator('.seg-item', { hasText: mode }).click();
    assert.equal(await text('.seg-item.active .seg-name'), mode);
    const titles = (await page.locator('.card-title').allTextContents()).filter((t) => !fixed.includes(t));
    assert.deepEqual(titles, cards, mode);
    const shown = await page.locator('.card .param').evaluateAll((ps) => ps.map((p) => [
      (p.querySelector('.param-label') || p.querySelector('.param-cap')).textContent,
      (p.querySelector('.param-val') || p.querySelector('.color-hex')).textContent,
    ]));
    assert.deepEqual(shown, captions, mode);
  }
  await page.click('.nav-btn[data-page="fission"]');
});

test('settings survive a reload; broken storage falls back to defaults', async () => {
  const reload = async () => {
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  };
  const isTicked = async (key) => (await page.locator(`.opt[data-key="${key}"] > .check`).getAttribute('aria-checked')) === 'true';
  const slider = (key) => page.locator(`.opt[data-key="${key}"] input.slider`).inputValue();
  const convertShows = async (id) => {
    await page.click(`.nav-btn[data-page="${id}"]`);
    const shown = { mode: await text('.seg-item.active .seg-name'), ratio: await page.locator('.form-row select').first().inputValue() };
    await page.click('.nav-btn[data-page="fission"]');
    return shown;
  };

  await page.click('.preset[data-preset="standard"]');
  await page.locator('.opt[data-key="hflip"] .opt-label').click();
  await page.locator('.opt[data-key="shift"] input.slider').evaluate((e) => {
    e.value = '33';
    e.dispatchEvent(new Event('input'));
  });
  await page.click('.nav-btn[data-page="quality"]');
  await page.locator('.form-row[data-key="container"] select').selectOption('mkv');
  await page.evaluate(() => window.ZMApp.setDirs('/data/源', '/data/出'));
  await page.click('.nav-btn[data-page="toPortrait"]');
  await page.click('.nav-btn[data-page="help"]');
  assert.equal((await storedSettings(page)).lastTask, 'toPortrait');
  assert.equal((await storedSettings(page)).preset, null);
  await reload();
  assert.equal(await page.locator('.nav-btn.active').getAttribute('data-page'), 'fission', 'every start shows the fission page');
  assert.equal(await text('#pageSub'), '视频裂变 · 批量去重');
  assert.equal(await isTicked('hflip'), true);
  assert.equal(await slider('shift'), '33');
  assert.equal(await page.inputValue('#srcDir'), '/data/源');
  assert.equal(await page.inputValue('#dstDir'), '/data/出');
  assert.equal(await page.locator('.preset.active').getAttribute('data-preset'), 'standard',
    'a stored null highlight gives way to standard');
  await page.click('.nav-btn[data-page="quality"]');
  assert.equal(await page.locator('.form-row[data-key="container"] select').inputValue(), 'mkv');
  await page.click('.nav-btn[data-page="fission"]');

  // An older version's storage without some fields: they take their defaults.
  await page.evaluate(() => localStorage.setItem('zm-fissora-v2', JSON.stringify({
    fission: { hflip: true, extraFromElsewhere: 5 }, quality: {}, convert: { toPortrait: { mode: 'crop' } },
  })));
  await reload();
  assert.equal(await isTicked('hflip'), true);
  assert.equal(await isTicked('crop'), true);
  assert.deepEqual(await convertShows('toPortrait'), { mode: '居中裁剪', ratio: '9:16' });
  assert.deepEqual(await convertShows('toLandscape'), { mode: '模糊背景', ratio: '16:9' });
  assert.equal((await page.evaluate(() => window.ZMApp.buildConfig())).kind.options.extraFromElsewhere, 5);

  await page.evaluate(() => localStorage.setItem('zm-fissora-v2', '{not json'));
  await reload();
  assert.equal(await isTicked('hflip'), false);
  assert.equal(await page.inputValue('#srcDir'), '');
});

test('the run log keeps 3000 entries, counts unseen ones, and shows data as text', async () => {
  await page.click('.nav-btn[data-page="log"]');
  await page.locator('.mini', { hasText: '清空日志' }).click();
  assert.equal(await page.locator('#logView .log-empty').textContent(), '日志已清空…');
  await page.evaluate(() => window.ZMApp.pushLog('info', 'first after clear'));
  await page.waitForFunction(() => document.querySelector('#logView .log-line'));
  assert.deepEqual(await page.locator('#logView > :not(.vl-spacer)').allTextContents(), ['first after clear']);
  assert.ok(await page.locator('#logBadge').isHidden(), 'lines seen on the log page do not count');
  await page.locator('.mini', { hasText: '清空日志' }).click();

  await page.click('.nav-btn[data-page="fission"]');
  const rows = [[1, '1'], [99, '99'], [100, '99+'], [3001, '99+']];
  let pushed = 0;
  for (const [total, badge] of rows) {
    await page.evaluate(([from, to]) => {
      for (let i = from; i <= to; i++) window.ZMApp.pushLog(i % 2 ? 'dim' : 'ok', 'line ' + i);
    }, [pushed + 1, total]);
    pushed = total;
    assert.equal(await page.locator('#logBadge').textContent(), badge, String(total));
  }
  await page.evaluate(() => window.ZMApp.pushLog('err', '<img src=x onerror="window.__owned=1"><b>bold</b>'));
  await page.click('.nav-btn[data-page="log"]');
  assert.ok(await page.locator('#logBadge').isHidden());
  let shown = await logRows(page);
  const lines = () => shown.filter((r) => r.cls.startsWith('log-line'));
  assert.equal(lines().length, 3000);
  assert.equal(lines()[0].text, 'line 3', 'the oldest entries went first');
  assert.equal(lines().at(-1).text, '<img src=x onerror="window.__owned=1"><b>bold</b>');
  assert.equal(await page.locator('#logView img, #logView b').count(), 0);
  assert.equal(await page.evaluate(() => window.__owned), undefined);
  assert.equal(lines()[0].cls, 'log-line dim');
  assert.deepEqual([shown[0].cls, shown[0].text], ['log-gap', '已省略前 2 行'], 'the cut is said');
  // Only the lines in view (and about a screen around them) are in the page.
  assert.ok(await page.locator('#logView .log-line').count() < 200);

  // A burst of 10,000 events while the log page is shown.
  const ms = await page.evaluate(async () => {
    const t0 = performance.now();
    for (let i = 0; i < 10000; i++) window.ZMApp.pushLog('dim', 'burst ' + i);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return performance.now() - t0;
  });
  const atEnd = await page.evaluate(() => {
    const v = document.getElementById('logView');
    return v.scrollHeight - v.scrollTop - v.clientHeight < 4;
  });
  assert.ok(atEnd, 'the view follows the newest line');
  assert.equal(await page.locator('#logView .log-line').last().textContent(), 'burst 9999', 'the newest line is in view');
  shown = await logRows(page);
  assert.equal(lines().length, 3000);
  assert.equal(lines().at(-1).text, 'burst 9999');
  assert.equal(lines()[0].text, 'burst 7000');
  console.log(`# log burst: 10000 entries on the log page in ${ms.toFixed(0)} ms`);
  const off = await page.evaluate(async () => {
    window.ZMApp.goto('fission');
    const t0 = performance.now();
    for (let i = 0; i < 10000; i++) window.ZMApp.pushLog('dim', 'away ' + i);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return performance.now() - t0;
  });
  console.log(`# log burst: 10000 entries on another page in ${off.toFixed(0)} ms`);
  assert.ok(ms < 5000 && off < 5000, 'the page stays responsive');

  // A long job keeps its heading (settings, seed) above the marker of what was left out.
  await page.click('.nav-btn[data-page="log"]');
  await page.locator('.mini', { hasText: '清空日志' }).click();
  await page.evaluate(() => {
    window.ZMApp.pushLog('job', '任务开始 · 测试');
    window.ZMApp.pushLog('banner', '标题');
    window.ZMApp.pushLog('dim', '随机种子: 42');
    window.ZMApp.pushLog('sep', '────');
    for (let i = 1; i <= 3500; i++) window.ZMApp.pushLog('err', 'rest ' + i);
  });
  shown = await logRows(page);
  const head = shown.slice(0, 6).map((l) => l.cls + ' ' + l.text);
  assert.deepEqual(head, [
    'log-line job 任务开始 · 测试', 'log-line banner 标题', 'log-line dim 随机种子: 42', 'log-line sep ────',
    'log-gap 已省略前 500 行', 'log-line err rest 501',
  ]);
  assert.equal(lines().at(-1).text, 'rest 3500');
  await page.evaluate(() => { document.getElementById('logView').scrollTop = 0; });
  await page.waitForFunction(() => document.querySelector('#logView .log-gap'));
  await screenshot(page, 'log-heading-kept');
  await page.locator('.mini', { hasText: '清空日志' }).click();
});

test('the conversion and help pages show the modes, tiers, ratios and help lines of the served schema', async () => {
  await page.click('.nav-btn[data-page="toPortrait"]');
  const conv = await page.textContent('#content');
  for (const t of ['模糊背景', '纯色背景', '居中裁剪', '拉伸铺满', '旋转 90°', '720P', '1080P', '长边 2560',
    '：画面完整保留，四周用放大模糊的画面填充，最适合短视频平台。', '：把画面旋转后铺满，无内容损失，但画面方向改变。']) {
    assert.ok(conv.includes(t), t);
  }
  await page.click('.nav-btn[data-page="help"]');
  const help = await page.textContent('#content');
  for (const t of ['：原画面完整居中，四周用放大模糊的画面填充 —— 短视频平台首选，观感最自然。',
    '：先旋转再裁剪铺满 —— 无内容损失，但画面方向改变。',
    '目标比例可选 9:16 / 3:4 / 4:5（竖屏）或 16:9 / 4:3 / 21:9（横屏），也可自定义。']) {
    assert.ok(help.includes(t), t);
  }
  // The lines on the fission groups and the quality settings, each with its
  // lead-in in bold; the group of distinct copies has no line here.
  const lines = (title) => page.locator('.card', { has: page.locator('.card-title', { hasText: title }) })
    .locator('.dot-list li').evaluateAll((items) => items.map((li) => [li.querySelector('b').textContent, li.textContent]));
  assert.deepEqual(await lines('视频裂变（去重）'), [
    ['画面变换', '画面变换：统一分辨率 · 中心裁剪 · 缩放抖动 · 画面平移 · 随机旋转 · 水平/垂直镜像 · 边框填充'],
    ['色彩调整', '色彩调整：亮度/对比度/饱和度 · 色相偏移 · 色温 · 伽马校正'],
    ['画质细节', '画质细节：锐化 · 轻微模糊 · 噪点颗粒 · 视频降噪 · 去色带'],
    ['风格与质感', '风格与质感：暗角 · 黑白画面 · 怀旧色调'],
    ['时间轴', '时间轴：首尾裁剪 · 随机变速（音速同步）· 帧率调整'],
    ['图片水印', '图片水印：不透明度 · 尺寸 · 随机位置或固定四角/居中'],
    ['音频处理', '音频处理：音频重编码 · 码率随机 · 音量微调 · 音调微调 · 采样率调整 · 移除音轨'],
    ['编码与元数据', '编码与元数据：清除元数据 · 关键帧调整 · 快速起播'],
  ]);
  assert.deepEqual(await lines('输出质量'), [
    ['分辨率策略', '分辨率策略：不低于 1080P / 720P / 2K、保持原分辨率、自定义尺寸。只放大不缩小，保证画面不变形。'],
    ['编码器', '编码器：自动优先使用硬件加速（NVIDIA NVENC / AMD AMF / Intel QSV），否则回退 CPU 编码。'],
    ['码率控制', '码率控制：恒定质量（CRF/CQ，数值越小画质越好、体积越大）或固定码率。'],
    ['输出容器', '输出容器：与源文件一致，或统一为 MP4 / MKV。'],
  ]);
  assert.deepEqual(await page.locator('.card', { has: page.locator('.card-title', { hasText: '输出质量' }) })
    .locator('.dot-list li').first().locator('b').allTextContents(), ['分辨率策略', '只放大不缩小']);
});

test('a screenshot of every page', async () => {
  await page.evaluate(() => window.ZMApp.setDirs('/home/user/视频/素材', '/home/user/视频/成品'));
  for (const id of ['fission', 'toPortrait', 'toLandscape', 'quality', 'help', 'log', 'env', 'account']) {
    await page.click(`.nav-btn[data-page="${id}"]`);
    await page.waitForFunction(() => !document.querySelector('#content .waiting'), null, { timeout: 30000 })
      .catch(() => {});
    await screenshot(page, 'page-' + id);
  }
  // Every item on, so that every parameter box shows; then the audio group
  // with 码率随机 off, where 固定码率 appears.
  await page.click('.nav-btn[data-page="fission"]');
  await page.locator('.mini', { hasText: '全选所有项' }).click();
  for (const group of ['visual', 'color', 'watermark']) {
    await page.locator(`.card[data-group="${group}"]`).evaluate((e) => e.scrollIntoView());
    await screenshot(page, 'page-fission-' + group);
  }
  await page.locator('.opt[data-key="audioBitrateRandom"] .check').click();
  await page.locator('.card[data-group="audio"]').evaluate((e) => e.scrollIntoView());
  await screenshot(page, 'page-fission-audio');
  await page.click('.preset[data-preset="standard"]');
});

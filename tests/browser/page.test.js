// The page in Chromium against a real `fissora serve`: navigation and the
// moving action bar, presets and the select-all buttons, hideWhen, stored
// settings, the run log's cap and badge, data shown as text, and a
// screenshot of every page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openPage, screenshot } from './support.js';

let server;
let context;
let page;

before(async () => {
  server = await startServer();
  context = await launchBrowser();
  page = await openPage(context, server);
});
after(async () => {
  await context?.close();
  await server?.stop();
});

const text = (sel) => page.locator(sel).first().textContent();
const fission = () => page.evaluate(() => window.ZMApp.state.fission);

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
    assert.equal(await page.evaluate(() => window.ZMApp.state.running), false, message);
    await page.click('.nav-btn[data-page="log"]');
    const lines = await page.locator('#logView .log-line.err').allTextContents();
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
  assert.equal(await page.locator('.toolbar-text').textContent(), '当前已启用 3 项');
  assert.equal(await page.locator('.preset.active').getAttribute('data-preset'), 'light');

  await page.click('.preset[data-preset="standard"]');
  f = await fission();
  assert.equal(f.wmRandomPos, false);
  assert.ok(await page.locator('.opt[data-key="watermark"] .params', { hasText: '固定位置' }).isVisible(),
    'after a preset the watermark takes its fixed position');

  await page.locator('.mini', { hasText: '全选所有项' }).click();
  f = await fission();
  assert.ok(Object.values(f).filter((v) => typeof v === 'boolean').every((v) => v === true));
  assert.equal(await page.locator('.preset.active').count(), 0);
  assert.equal(await page.evaluate(() => window.ZMApp.state.preset), null);
  assert.equal(await page.locator('.toolbar-text').textContent(), '当前已启用 35 项');
  assert.equal(await page.locator('.opt[data-key="watermark"] .params', { hasText: '固定位置' }).count(), 0,
    'random position on hides the fixed position');

  await page.locator('.mini', { hasText: '全部取消' }).click();
  f = await fission();
  assert.ok(Object.values(f).filter((v) => typeof v === 'boolean').every((v) => v === false));
  assert.equal(await page.locator('.toolbar-text').textContent(), '当前已启用 0 项');
  assert.equal(await page.locator('.opt.on').count(), 0);

  await page.locator('.card[data-group="color"] .group-switch').click();
  f = await fission();
  assert.deepEqual([f.eq, f.hue, f.temp, f.gamma], [true, true, true, true]);
  assert.equal(await page.locator('.toolbar-text').textContent(), '当前已启用 4 项');

  // A slider value survives a preset.
  await page.evaluate(() => { window.ZMApp.state.fission.cropPercent = 2.5; window.ZMApp.goto('fission'); });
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
  assert.equal(await page.locator('.preset.active').count(), 0, 'the highlight is cleared');
  assert.equal(await page.locator('.toolbar-text').textContent(), '当前已启用 8 项', 'count waits for the next rebuild');
  const fixed = page.locator('.opt[data-key="audioReencode"] .param', { hasText: '固定码率' });
  assert.ok(await fixed.isVisible());
  await fixed.locator('select').selectOption('144k');
  assert.equal((await fission()).audioBitrate, '144k');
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
    assert.equal(await page.evaluate(() => window.ZMApp.state.fissionCount), stored, typed);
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
  assert.equal(await page.evaluate(() => window.ZMApp.state.quality.customW), 10000);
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
    assert.equal(await page.evaluate(() => window.ZMApp.state.convert.toLandscape.customRatioW), stored, typed);
  }
  await page.locator('.seg-item', { hasText: '2K' }).click();
  const cfg = await page.evaluate(() => window.ZMApp.buildConfig());
  assert.equal(cfg.kind.type, 'convert');
  assert.deepEqual(
    [cfg.kind.options.direction, cfg.kind.options.mode, cfg.kind.options.ratio, cfg.kind.options.resolution],
    ['toLandscape', 'color', 'custom', '2k']);
  assert.equal((await page.evaluate(() => window.ZMApp.state.convert.toPortrait.mode)), 'blur', 'the other direction is untouched');
  await page.click('.nav-btn[data-page="fission"]');
});

test('settings survive a reload; broken storage falls back to defaults', async () => {
  await page.evaluate(() => {
    const s = window.ZMApp.state;
    s.fission.hflip = true;
    s.fission.shiftPx = 33;
    s.quality.container = 'mkv';
    window.ZMApp.setDirs('/data/源', '/data/出');
    window.ZMApp.goto('toPortrait');
    window.ZMApp.goto('help');
  });
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('zm-fissora-v2')).lastTask), 'toPortrait');
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  const s = await page.evaluate(() => window.ZMApp.state);
  assert.equal(s.page, 'fission', 'every start shows the fission page');
  assert.equal(s.fission.hflip, true);
  assert.equal(s.fission.shiftPx, 33);
  assert.equal(s.quality.container, 'mkv');
  assert.equal(await page.inputValue('#srcDir'), '/data/源');
  assert.equal(await page.inputValue('#dstDir'), '/data/出');
  assert.equal(s.preset, 'standard', 'a stored null highlight gives way to standard');

  // An older version's storage without some fields: they take their defaults.
  await page.evaluate(() => localStorage.setItem('zm-fissora-v2', JSON.stringify({
    fission: { hflip: true, extraFromElsewhere: 5 }, quality: {}, convert: { toPortrait: { mode: 'crop' } },
  })));
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  const t = await page.evaluate(() => window.ZMApp.state);
  assert.equal(t.fission.hflip, true);
  assert.equal(t.fission.crop, true);
  assert.equal(t.fission.extraFromElsewhere, 5);
  assert.equal(t.convert.toPortrait.mode, 'crop');
  assert.equal(t.convert.toPortrait.ratio, '9:16');
  assert.equal(t.convert.toLandscape.ratio, '16:9');
  assert.equal((await page.evaluate(() => window.ZMApp.buildConfig())).kind.options.extraFromElsewhere, 5);

  await page.evaluate(() => localStorage.setItem('zm-fissora-v2', '{not json'));
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  const u = await page.evaluate(() => window.ZMApp.state);
  assert.equal(u.fission.hflip, false);
  assert.equal(u.srcDir, '');
});

test('the run log keeps 3000 entries, counts unseen ones, and shows data as text', async () => {
  await page.click('.nav-btn[data-page="log"]');
  await page.locator('.mini', { hasText: '清空日志' }).click();
  assert.equal(await page.locator('#logView .log-empty').textContent(), '日志已清空…');
  await page.evaluate(() => window.ZMApp.pushLog('info', 'first after clear'));
  assert.deepEqual(await page.locator('#logView > *').allTextContents(), ['first after clear']);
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
  const lines = page.locator('#logView .log-line');
  assert.equal(await lines.count(), 3000);
  assert.equal(await lines.first().textContent(), 'line 3', 'the oldest entries went first');
  assert.equal(await lines.last().textContent(), '<img src=x onerror="window.__owned=1"><b>bold</b>');
  assert.equal(await page.locator('#logView img, #logView b').count(), 0);
  assert.equal(await page.evaluate(() => window.__owned), undefined);
  assert.equal(await lines.first().getAttribute('class'), 'log-line dim');

  // A burst of 10,000 events while the log page is shown.
  const ms = await page.evaluate(async () => {
    const t0 = performance.now();
    for (let i = 0; i < 10000; i++) window.ZMApp.pushLog('dim', 'burst ' + i);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return performance.now() - t0;
  });
  assert.equal(await lines.count(), 3000);
  assert.equal(await lines.last().textContent(), 'burst 9999');
  assert.equal(await lines.first().textContent(), 'burst 7000');
  const atEnd = await page.evaluate(() => {
    const v = document.getElementById('logView');
    return v.scrollHeight - v.scrollTop - v.clientHeight < 4;
  });
  assert.ok(atEnd, 'the view follows the newest line');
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
});

test('the conversion and help pages show the modes, tiers and ratios of the served schema', async () => {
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

// The loopback server refuses whatever does not carry this run's token, does
// not name this server in Host, or comes from another origin; and it serves
// the embedded page byte for byte and the schema the core writes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import {
  startServer, repoRoot, fissoraBin, launchBrowser, openPage, quickFissionSettings, tempDir, waitForIdle, logTexts,
} from './support.js';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server.stop(); });

// Plain node:http so that Host and Origin can be set freely.
function request(p, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: server.port, path: p, method, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// One command through the page's door with the token, as the page sends it;
// the answer is always a 200 with { ok, value } or { ok, error }.
async function call(cmd, args) {
  const res = await request('/__zm/invoke', {
    method: 'POST', body: JSON.stringify({ cmd, args }),
    headers: { Host: `127.0.0.1:${server.port}`, 'X-Fissora-Token': server.token },
  });
  assert.equal(res.status, 200);
  return JSON.parse(res.body);
}

test('requests without the right token, host or origin are refused', async (t) => {
  const good = `127.0.0.1:${server.port}`;
  const invokeBody = JSON.stringify({ cmd: 'is_running', args: {} });
  const rows = [
    { name: 'page without token', path: '/', headers: {} },
    { name: 'page with a wrong token', path: '/?token=' + '0'.repeat(64), headers: {} },
    { name: 'token one character short', path: '/?token=' + server.token.slice(0, -1), headers: {} },
    { name: 'asset without token', path: '/js/main.js', headers: {} },
    { name: 'events without token', path: '/__zm/events', headers: {} },
    { name: 'invoke without token', path: '/__zm/invoke', method: 'POST', headers: {}, body: invokeBody },
    { name: 'invoke with a wrong header token', path: '/__zm/invoke', method: 'POST',
      headers: { 'X-Fissora-Token': 'f'.repeat(64) }, body: invokeBody },
    { name: 'folder listing without token', path: '/__zm/invoke', method: 'POST', headers: {},
      body: JSON.stringify({ cmd: 'list_folders', args: { path: '/' } }) },
    { name: 'foreign Host', path: '/?token=' + server.token, headers: { Host: 'evil.example:' + server.port } },
    { name: 'loopback Host with another port', path: '/?token=' + server.token, headers: { Host: '127.0.0.1:1' } },
    { name: 'foreign Origin on invoke', path: '/__zm/invoke', method: 'POST',
      headers: { 'X-Fissora-Token': server.token, Origin: 'http://evil.example' }, body: invokeBody },
    { name: 'null Origin', path: '/__zm/invoke', method: 'POST',
      headers: { 'X-Fissora-Token': server.token, Origin: 'null' }, body: invokeBody },
    { name: 'Origin of another loopback port', path: '/__zm/invoke', method: 'POST',
      headers: { 'X-Fissora-Token': server.token, Origin: 'http://127.0.0.1:1' }, body: invokeBody },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const headers = { Host: good, ...row.headers };
      const res = await request(row.path, { method: row.method, headers, body: row.body });
      assert.equal(res.status, 403, row.name);
      assert.ok(!res.body.toString().includes('岚栖'), 'no page content leaks');
    });
  }
});

test('the right token opens the page, sets the cookie, and the cookie serves the assets', async () => {
  const res = await request('/?token=' + server.token, { headers: { Host: `127.0.0.1:${server.port}` } });
  assert.equal(res.status, 200);
  const cookie = res.headers['set-cookie'][0].split(';')[0];
  assert.match(res.headers['set-cookie'][0], /HttpOnly/);
  assert.match(res.headers['set-cookie'][0], /SameSite=Strict/);
  const html = res.body.toString();
  assert.match(html, /<script defer src="\/__zm\/bridge.js"><\/script>/);
  const get = (rel) => request('/' + rel, { headers: { Host: `localhost:${server.port}`, Cookie: cookie } });
  // The page's own scripts, in the order ui/index.html names them, and every
  // script of ui/js among them.
  const source = fs.readFileSync(path.join(repoRoot, 'ui', 'index.html'), 'utf8');
  const named = [...source.matchAll(/<script src="(js\/[^"]+)"><\/script>/g)].map((m) => m[1]);
  assert.equal(named[0], 'js/schema.js', 'the schema comes first: the other scripts read it');
  const pageFiles = named.slice(1);
  assert.deepEqual([...pageFiles].sort(), fs.readdirSync(path.join(repoRoot, 'ui', 'js'), { recursive: true })
    .filter((f) => f.endsWith('.js')).map((f) => 'js/' + f.split(path.sep).join('/')).sort(),
  'the page loads every script of ui/js');
  // Served, the page loads one script after its bridge, both deferred (the
  // markup is drawn before they run), and its style sheet comes inline.
  assert.deepEqual([...html.matchAll(/<script defer src="([^"]+)"><\/script>/g)].map((m) => m[1]), ['/__zm/bridge.js', 'app.js']);
  assert.ok(!/<script src=/.test(html), 'no script holds the parser');
  assert.ok(!/<link rel="stylesheet"/.test(html), 'no style sheet request');
  const css = fs.readFileSync(path.join(repoRoot, 'ui', 'style.css'), 'utf8');
  assert.ok(html.includes('<style>\n' + css + '</style>'), 'the style sheet is inline, unchanged');
  // The schema the core writes.
  const schema = await get('js/schema.js');
  assert.equal(schema.status, 200);
  assert.match(schema.headers['content-type'], /javascript/);
  const text = schema.body.toString();
  const data = JSON.parse(text.slice(text.indexOf('const S = ') + 10, text.indexOf(';\n  const deepFreeze')));
  assert.deepEqual(data, JSON.parse(execFileSync(fissoraBin, ['schema'], { encoding: 'utf8' })));
  // The one script: the schema, then each file as it is, in that order.
  const app = await get('app.js');
  assert.equal(app.status, 200);
  assert.match(app.headers['content-type'], /javascript/);
  const joined = app.body.toString();
  assert.ok(joined.startsWith(text), 'the script starts with the schema');
  let at = text.length;
  for (const rel of pageFiles) {
    const own = fs.readFileSync(path.join(repoRoot, 'ui', rel), 'utf8');
    const found = joined.indexOf(own, at);
    assert.ok(found >= at, rel + ' is in the script, unchanged and in its turn');
    at = found + own.length;
  }
  // The files stay served under their own names, unchanged.
  for (const rel of ['style.css', ...pageFiles]) {
    const a = await get(rel);
    assert.equal(a.status, 200, rel);
    assert.deepEqual(a.body, fs.readFileSync(path.join(repoRoot, 'ui', rel)), rel + ' is served unchanged');
  }
  const own = await request('/__zm/invoke', {
    method: 'POST', body: JSON.stringify({ cmd: 'is_running', args: {} }),
    headers: { Host: `127.0.0.1:${server.port}`, Cookie: cookie, Origin: server.origin },
  });
  assert.equal(own.status, 200);
  assert.deepEqual(JSON.parse(own.body), { ok: true, value: false });
  const raw = await request('/__shell/bridge-http.js', { headers: { Host: `127.0.0.1:${server.port}`, Cookie: cookie } });
  assert.equal(raw.status, 404, 'the bridge template is not served as a file');
});

test('commands answer once with a value or a message', async () => {
  assert.deepEqual(await call('cancel_job', {}), { ok: true, value: null });
  const unknown = await call('no_such_command', {});
  assert.equal(unknown.ok, false);
  assert.match(unknown.error, /no_such_command/);
  for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'ftp://example.com/', 'http://', 'https:// x', '/tmp']) {
    const r = await call('open_external', { url });
    assert.deepEqual(r, { ok: false, error: '只能打开 http 或 https 网址' }, url);
  }
});

test('the folder rows are the shell\'s own rows of the command table', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fissora-rows-'));
  try {
    for (const name of ['b 文件夹', 'a', '.hidden']) fs.mkdirSync(path.join(dir, name));
    fs.writeFileSync(path.join(dir, 'clip.mp4'), '');
    fs.writeFileSync(path.join(dir, 'notes.txt'), '');
    const listed = await call('list_folders', { path: dir + '/' });
    assert.deepEqual(listed, {
      ok: true,
      value: {
        path: dir, parent: path.dirname(dir),
        dirs: [{ name: 'a', path: path.join(dir, 'a') }, { name: 'b 文件夹', path: path.join(dir, 'b 文件夹') }],
        files: 2, videos: 1,
      },
    });
    const missing = path.join(dir, 'gone');
    assert.deepEqual(await call('list_folders', { path: missing }), { ok: false, error: '文件夹不存在: ' + missing });
    assert.deepEqual(await call('open_path', { path: missing }), { ok: false, error: '文件夹不存在: ' + missing });
    assert.deepEqual(await call('open_path', { path: '' }), { ok: false, error: '尚未设置成品目录' });
    assert.deepEqual(await call('open_path', {}), { ok: false, error: 'command open_path missing required key path' });
    // The old side doors are gone: every request of the page is a command.
    for (const door of ['/__zm/folders', '/__zm/open-path']) {
      const res = await request(door, {
        method: 'POST', body: JSON.stringify({ path: dir }),
        headers: { Host: `127.0.0.1:${server.port}`, 'X-Fissora-Token': server.token },
      });
      assert.notEqual(res.status, 200, door);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  // The terminal's table is the core's alone: the shells' rows are not there.
  for (const cmd of ['list_folders', 'open_path', 'pick_folder']) {
    let failed = null;
    try {
      execFileSync(fissoraBin, ['invoke', cmd, '{"path":"/"}'], { encoding: 'utf8', stdio: 'pipe' });
    } catch (e) {
      failed = e;
    }
    assert.ok(failed, cmd);
    assert.match(failed.stderr, new RegExp('unknown command `' + cmd + '`'));
  }
});

// The channel as the page's bridge opens it, with a way to drop it: the
// stream is closed and opened anew a moment later, so the events sent in
// between never reach the page, as when a connection breaks. Each message is
// counted with the [event, payload] pairs it carries.
function channelRecorder() {
  const Real = window.EventSource;
  const seen = { messages: 0, items: 0, seqs: [], opens: 0 };
  window.__channel = seen;
  window.EventSource = class extends EventTarget {
    static CLOSED = Real.CLOSED;
    constructor(url) {
      super();
      this.url = url;
      this.connect();
    }
    connect() {
      const inner = new Real(this.url);
      this.inner = inner;
      inner.addEventListener('open', () => { seen.opens += 1; this.dispatchEvent(new Event('open')); });
      inner.addEventListener('error', () => this.dispatchEvent(new Event('error')));
      inner.addEventListener('batch', (ev) => {
        const items = JSON.parse(ev.data);
        seen.messages += 1;
        seen.items += items.length;
        for (const [, p] of items) if (p && p.seq) seen.seqs.push(p.seq);
        this.dispatchEvent(new MessageEvent('batch', { data: ev.data }));
        if (seen.dropAt && seen.items >= seen.dropAt) {
          seen.dropAt = 0;
          inner.close();
          setTimeout(() => this.connect(), 100);
        }
      });
    }
    get readyState() { return this.inner.readyState; }
    close() { this.inner.close(); }
  };
}

test('a burst of job events comes in a few messages, in order, and a dropped channel loses and repeats no line', async () => {
  const work = tempDir('fissora-batch-');
  const context = await launchBrowser();
  try {
    const page = context.pages()[0] || await context.newPage();
    await page.addInitScript(channelRecorder);
    await openPage(context, server);
    // Empty files are refused at once: the job's events come as fast as the program makes them.
    const src = path.join(work, 'src');
    fs.mkdirSync(src);
    const FILES = 600;
    const names = [];
    for (let i = 1; i <= FILES; i++) {
      names.push(`空白_${String(i).padStart(4, '0')}.mp4`);
      fs.writeFileSync(path.join(src, names.at(-1)), '');
    }
    await quickFissionSettings(page, src, path.join(work, 'out'), { count: 1 });
    await page.waitForFunction((n) => document.querySelector('.ab-hint')?.textContent === `共 ${n} 个视频`, FILES);
    await page.evaluate(() => { window.__channel.dropAt = 200; });
    await page.click('#start');
    await waitForIdle(page);
    // The end summary may follow the end of the run by a message.
    await page.waitForFunction(() => document.querySelector('#jobSummary .js-facts'));
    const seen = await page.evaluate(() => window.__channel);
    assert.equal(seen.opens, 2, 'the channel was dropped once and came back');
    assert.ok(seen.messages * 10 < seen.items, `${seen.items} events in ${seen.messages} messages`);
    assert.ok(seen.seqs.every((s, i) => i === 0 || s > seen.seqs[i - 1]), 'events come in the order they were made');

    await page.click('.nav-btn[data-page="log"]');
    const lines = await logTexts(page);
    for (const name of names) {
      const about = lines.filter((l) => l.includes(name));
      assert.ok(about.length >= 1, name + ' has its line');
      assert.equal(new Set(about).size, about.length, name + ': no line twice');
    }
    assert.equal(lines.filter((l) => l.startsWith('处理完成:')).length, 1, 'the end summary once');
    assert.deepEqual(page.problems, []);
  } finally {
    await context.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
});

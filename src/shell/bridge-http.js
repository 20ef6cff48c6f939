// The host bridge of the loopback server (`fissora serve`): commands as HTTP
// POST, events as Server-Sent Events, and a small in-page folder browser in
// place of the native folder dialog (a browser cannot hand the page a path).
// The server fills in the per-run token when it serves this file.
(function () {
  'use strict';
  const TOKEN = '__FISSORA_TOKEN__';
  const headers = { 'Content-Type': 'application/json', 'X-Fissora-Token': TOKEN };

  async function post(path, body) {
    let res;
    try {
      res = await fetch(path, { method: 'POST', headers, body: JSON.stringify(body), cache: 'no-store' });
    } catch (e) {
      throw '与程序的连接已断开';
    }
    let answer;
    try {
      answer = await res.json();
    } catch (e) {
      throw '程序的回答无法读取（HTTP ' + res.status + '）';
    }
    if (!answer || answer.ok !== true) throw answer && typeof answer.error === 'string' ? answer.error : '未知错误';
    return answer.value;
  }

  let source = null;
  let opened = null;
  function events() {
    if (!source) {
      source = new EventSource('/__zm/events?token=' + encodeURIComponent(TOKEN));
      opened = new Promise((resolve, reject) => {
        // EventSource retries on its own; the page should not wait forever for it.
        const timer = setTimeout(() => reject('事件通道连接失败'), 15000);
        source.addEventListener('open', () => { clearTimeout(timer); resolve(); }, { once: true });
        source.addEventListener('error', () => {
          if (source.readyState === EventSource.CLOSED) { clearTimeout(timer); reject('事件通道连接失败'); }
        });
      });
    }
    return opened;
  }

  function listen(event, handler) {
    const ready = events();
    source.addEventListener(event, (ev) => {
      let payload = null;
      try { payload = JSON.parse(ev.data); } catch (e) { return; }
      handler({ event, payload });
    });
    return ready;
  }

  // ---- the folder browser ----

  function el(tag, style, text) {
    const e = document.createElement(tag);
    if (style) Object.assign(e.style, style);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function folderIcon() {
    const ns = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('width', '16');
    svg.setAttribute('height', '16');
    const p = document.createElementNS(ns, 'path');
    p.setAttribute('d', 'M3 6.5A1.5 1.5 0 0 1 4.5 5h4.8l2 2.2h8.2A1.5 1.5 0 0 1 21 8.7v9.8a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5z');
    p.setAttribute('fill', '#eef1ff');
    p.setAttribute('stroke', '#5a6cf5');
    p.setAttribute('stroke-width', '1.6');
    p.setAttribute('stroke-linejoin', 'round');
    svg.appendChild(p);
    return svg;
  }

  const btnStyle = {
    height: '32px', padding: '0 14px', borderRadius: '8px', border: '1px solid #d3d9e6',
    background: '#f8f9fd', cursor: 'pointer', font: 'inherit', fontSize: '12.5px', fontWeight: '600',
  };

  function pickFolder(options) {
    const title = (options && options.title) || '选择文件夹';
    return new Promise((resolve) => {
      const overlay = el('div', {
        position: 'fixed', inset: '0', background: 'rgba(24,32,64,.28)', zIndex: '1000',
        display: 'flex', alignItems: 'center', justifyContent: 'center',
      });
      overlay.className = 'zm-folder-browser';
      const box = el('div', {
        width: 'min(560px, 92vw)', maxHeight: '80vh', display: 'flex', flexDirection: 'column', gap: '10px',
        background: '#fff', borderRadius: '12px', padding: '16px', boxShadow: '0 10px 40px rgba(24,32,64,.25)',
      });
      box.appendChild(el('div', { fontSize: '15px', fontWeight: '650' }, title));
      const pathRow = el('div', { display: 'flex', gap: '8px' });
      const up = el('button', btnStyle, '上一级');
      up.type = 'button';
      const pathInput = el('input', {
        flex: '1', height: '32px', padding: '0 10px', border: '1px solid #d3d9e6', borderRadius: '8px',
        font: 'inherit', fontSize: '12.5px', minWidth: '0',
      });
      pathInput.className = 'zm-folder-path';
      pathRow.appendChild(up);
      pathRow.appendChild(pathInput);
      box.appendChild(pathRow);
      const list = el('div', {
        flex: '1', minHeight: '220px', overflowY: 'auto', border: '1px solid #e3e7f0', borderRadius: '8px',
        padding: '4px', fontSize: '13px',
      });
      list.className = 'zm-folder-list';
      box.appendChild(list);
      const problem = el('div', { color: '#dc2626', fontSize: '12px', minHeight: '18px' });
      box.appendChild(problem);
      const buttons = el('div', { display: 'flex', justifyContent: 'flex-end', gap: '8px' });
      const cancel = el('button', btnStyle, '取消');
      cancel.type = 'button';
      const choose = el('button', Object.assign({}, btnStyle, {
        background: 'linear-gradient(135deg,#5a6cf5,#7b5cf0)', color: '#fff', border: '1px solid transparent',
      }), '选择此文件夹');
      choose.type = 'button';
      choose.className = 'zm-folder-choose';
      buttons.appendChild(cancel);
      buttons.appendChild(choose);
      box.appendChild(buttons);
      overlay.appendChild(box);

      let current = '';
      let parent = '';
      let finish = (value) => { overlay.remove(); resolve(value); };

      async function show(path) {
        problem.textContent = '';
        let listing;
        try {
          listing = await post('/__zm/folders', { path });
        } catch (e) {
          problem.textContent = String(e);
          return false;
        }
        // Paths come in a form that leads back to the folder even when its
        // name is not text; they are used as given, never pieced together.
        current = listing.path;
        parent = listing.parent;
        pathInput.value = current;
        up.disabled = !parent;
        list.textContent = '';
        // What the folder itself holds, so that a folder of videos does not read as empty.
        const files = Number(listing.files) || 0;
        const videos = Number(listing.videos) || 0;
        const summary = el('div', { color: '#6b7385', padding: '6px 9px', fontSize: '12px' },
          (listing.dirs.length ? listing.dirs.length + ' 个子文件夹 · ' : '没有子文件夹 · ') +
          (files ? files + ' 个文件，其中视频 ' + videos + ' 个' : '没有文件'));
        summary.className = 'zm-folder-summary';
        list.appendChild(summary);
        for (const { name, path: target } of listing.dirs) {
          const row = el('div', {
            padding: '6px 9px', borderRadius: '6px', cursor: 'pointer', display: 'flex', alignItems: 'center', gap: '8px',
          });
          row.appendChild(folderIcon());
          row.appendChild(el('span', null, name));
          row.className = 'zm-folder-item';
          row.dataset.name = name;
          row.addEventListener('mouseenter', () => { row.style.background = '#f4f6ff'; });
          row.addEventListener('mouseleave', () => { row.style.background = ''; });
          row.addEventListener('click', () => show(target));
          list.appendChild(row);
        }
        return true;
      }

      up.addEventListener('click', () => { if (parent) show(parent); });
      pathInput.addEventListener('keydown', (ev) => { if (ev.key === 'Enter') show(pathInput.value); });
      cancel.addEventListener('click', () => finish(null));
      choose.addEventListener('click', () => finish(current || null));
      // Escape closes the browser wherever the focus is while it is open.
      const onKey = (ev) => { if (ev.key === 'Escape') { ev.preventDefault(); finish(null); } };
      document.addEventListener('keydown', onKey, true);
      const finishOnce = finish;
      finish = (value) => { document.removeEventListener('keydown', onKey, true); finishOnce(value); };
      document.body.appendChild(overlay);
      // Opens at the field's folder; one that is gone falls back to home.
      const start = options && options.defaultPath ? options.defaultPath : '';
      show(start).then((okay) => { if (!okay && start) show(''); });
      pathInput.focus();
    });
  }

  window.ZMBridge = Object.freeze({
    invoke: (cmd, args) => post('/__zm/invoke', { cmd, args: args || {} }),
    listen,
    pickFolder,
    openPath: (path) => post('/__zm/open-path', { path }),
  });
})();

// The host bridge of the loopback server (`fissora serve`): commands as HTTP
// POST, events as Server-Sent Events, and a small in-page folder browser
// (over the list_folders command) in place of the native folder dialog: a
// browser cannot hand the page a path.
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

  // Every request of the page, the folder browser's too, is a row of the command table.
  const invoke = (cmd, args) => post('/__zm/invoke', { cmd, args: args || {} });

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
  // Its look lives in the page's style.css (the zm-folder-* classes).

  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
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

  function button(className, text) {
    const b = el('button', className, text);
    b.type = 'button';
    return b;
  }

  function pickFolder(options) {
    const title = (options && options.title) || '选择文件夹';
    return new Promise((resolve) => {
      const overlay = el('div', 'zm-folder-browser');
      const box = el('div', 'zm-folder-box');
      box.appendChild(el('div', 'zm-folder-title', title));
      const pathRow = el('div', 'zm-folder-row');
      const up = button('zm-folder-btn', '上一级');
      const pathInput = el('input', 'zm-folder-path');
      pathRow.appendChild(up);
      pathRow.appendChild(pathInput);
      box.appendChild(pathRow);
      const list = el('div', 'zm-folder-list');
      box.appendChild(list);
      const problem = el('div', 'zm-folder-problem');
      box.appendChild(problem);
      const buttons = el('div', 'zm-folder-buttons');
      const cancel = button('zm-folder-btn', '取消');
      const choose = button('zm-folder-btn zm-folder-choose', '选择此文件夹');
      buttons.appendChild(cancel);
      buttons.appendChild(choose);
      box.appendChild(buttons);
      overlay.appendChild(box);

      let current = '';
      let parent = '';
      let finish = (value) => { overlay.remove(); resolve(value); };

      // Listings may come back out of order (the opening folder's and a typed
      // path's run at once): only the answer to the latest request is shown.
      let latest = 0;
      async function show(path) {
        const ticket = ++latest;
        problem.textContent = '';
        let listing;
        try {
          listing = await invoke('list_folders', { path });
        } catch (e) {
          if (ticket !== latest) return true;
          problem.textContent = String(e);
          return false;
        }
        if (ticket !== latest) return true;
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
        list.appendChild(el('div', 'zm-folder-summary',
          (listing.dirs.length ? listing.dirs.length + ' 个子文件夹 · ' : '没有子文件夹 · ') +
          (files ? files + ' 个文件，其中视频 ' + videos + ' 个' : '没有文件')));
        for (const { name, path: target } of listing.dirs) {
          const row = el('div', 'zm-folder-item');
          row.appendChild(folderIcon());
          row.appendChild(el('span', null, name));
          row.dataset.name = name;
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
    invoke,
    listen,
    pickFolder,
    openPath: (path) => invoke('open_path', { path: typeof path === 'string' ? path : '' }),
  });
})();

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
  // Called each time the channel comes back after a drop: events sent in
  // between never reach the page, which asks for the job afresh.
  const reconnectHandlers = [];
  let openings = 0;
  const listeners = new Map();
  // The program sends events in batches (one message per frame at most): a
  // list of [event, payload] pairs in the order they were emitted. As in the
  // window, the page's hooks set through onBatch open and close each run of
  // deliveries, so that its per-batch work is done once per run. Messages that
  // reach the browser together are handled in one task, so that task only
  // keeps their text: each is read and delivered in runs of its own that stop
  // after a few milliseconds, and the page draws and answers input in
  // between, however fast the events come.
  const batchHooks = [];
  const texts = [];       // messages not read yet, in the order they came
  const pending = [];     // events read and not delivered yet
  let pendingAt = 0;
  const kRunBudgetMs = 8;
  const nextTask = new MessageChannel();
  let scheduled = false;
  function schedule() {
    if (scheduled) return;
    scheduled = true;
    nextTask.port2.postMessage(0);
  }
  // The next message's events into pending; false when no message is left.
  function readText() {
    while (texts.length) {
      let items = null;
      try { items = JSON.parse(texts.shift()); } catch (e) { continue; }
      if (!Array.isArray(items)) continue;
      for (const item of items) if (Array.isArray(item)) pending.push(item);
      if (pendingAt < pending.length) return true;
    }
    return false;
  }
  nextTask.port1.onmessage = () => {
    scheduled = false;
    const until = performance.now() + kRunBudgetMs;
    if (pendingAt >= pending.length) {
      pending.length = 0;
      pendingAt = 0;
      if (!readText()) return;
    }
    for (const hook of batchHooks) { try { hook.start(pending.length - pendingAt); } catch (e) { console.error(e); } }
    try {
      while (pendingAt < pending.length) {
        const [event, payload] = pending[pendingAt];
        pending[pendingAt++] = null;
        for (const fn of listeners.get(event) || []) {
          try { fn({ event, payload }); } catch (e) { console.error(e); }
        }
        if (performance.now() >= until) break;
        if (pendingAt >= pending.length) {
          pending.length = 0;
          pendingAt = 0;
          readText();
        }
      }
    } finally {
      for (const hook of batchHooks) { try { hook.end(); } catch (e) { console.error(e); } }
      if (pendingAt < pending.length || texts.length) {
        schedule();
      } else {
        pending.length = 0;
        pendingAt = 0;
      }
    }
  };
  function events() {
    if (!source) {
      source = new EventSource('/__zm/events?token=' + encodeURIComponent(TOKEN));
      source.addEventListener('open', () => {
        openings += 1;
        if (openings > 1) for (const fn of reconnectHandlers) fn();
      });
      source.addEventListener('batch', (ev) => {
        texts.push(ev.data);
        schedule();
      });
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
    if (!listeners.has(event)) listeners.set(event, []);
    listeners.get(event).push(handler);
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

  // What the browser chooses is always the folder whose path the field shows
  // and whose listing is on screen; a typed path counts once it was listed.
  function pickFolder(options) {
    const title = (options && options.title) || '选择文件夹';
    const opener = document.activeElement;
    return new Promise((resolve) => {
      const overlay = el('div', 'zm-folder-browser');
      const box = el('div', 'zm-folder-box');
      box.setAttribute('role', 'dialog');
      box.setAttribute('aria-modal', 'true');
      const heading = el('div', 'zm-folder-title', title);
      heading.id = 'zmFolderTitle';
      box.setAttribute('aria-labelledby', heading.id);
      box.appendChild(heading);
      const pathRow = el('div', 'zm-folder-row');
      const up = button('zm-folder-btn zm-folder-up', '上一级');
      const pathInput = el('input', 'zm-folder-path');
      pathInput.setAttribute('aria-label', '当前文件夹路径（可输入后按回车）');
      pathInput.spellcheck = false;
      pathRow.appendChild(up);
      pathRow.appendChild(pathInput);
      box.appendChild(pathRow);
      const list = el('div', 'zm-folder-list');
      list.setAttribute('role', 'list');
      box.appendChild(list);
      const makeRow = el('div', 'zm-folder-row zm-folder-make');
      makeRow.hidden = true;
      const nameInput = el('input', 'zm-folder-name');
      nameInput.placeholder = '新文件夹名称';
      nameInput.setAttribute('aria-label', '新文件夹名称');
      const makeOk = button('zm-folder-btn', '创建');
      const makeCancel = button('zm-folder-btn', '不建了');
      makeRow.appendChild(nameInput);
      makeRow.appendChild(makeOk);
      makeRow.appendChild(makeCancel);
      box.appendChild(makeRow);
      const problem = el('div', 'zm-folder-problem');
      problem.setAttribute('role', 'alert');
      box.appendChild(problem);
      const buttons = el('div', 'zm-folder-buttons');
      const makeNew = button('zm-folder-btn zm-folder-new', '新建文件夹');
      const cancel = button('zm-folder-btn', '取消');
      const choose = button('zm-folder-btn zm-folder-choose', '选择此文件夹');
      buttons.appendChild(makeNew);
      buttons.appendChild(cancel);
      buttons.appendChild(choose);
      box.appendChild(buttons);
      overlay.appendChild(box);

      let current = '';   // the folder listed on screen; '' while none is
      let parent = '';
      let finish = (value) => { overlay.remove(); resolve(value); };

      // The choose button holds only while the field shows the listed folder.
      function updateChoose() {
        choose.disabled = !current || pathInput.value !== current;
      }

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
          problem.textContent = String(e) + '（可用「新建文件夹」新建）';
          updateChoose();
          return false;
        }
        if (ticket !== latest) return true;
        // Paths come in a form that leads back to the folder even when its
        // name is not text; they are used as given, never pieced together.
        current = listing.path;
        parent = listing.parent;
        pathInput.value = current;
        up.disabled = !parent;
        updateChoose();
        list.textContent = '';
        // What the folder itself holds, so that a folder of videos does not read as empty.
        const files = Number(listing.files) || 0;
        const summary = el('div', 'zm-folder-summary',
          (listing.dirs.length ? listing.dirs.length + ' 个子文件夹 · ' : '没有子文件夹 · ') +
          (files ? files + ' 个文件' : '没有文件'));
        list.appendChild(summary);
        countVideos(current, ticket, summary);
        for (const { name, path: target } of listing.dirs) {
          const row = button('zm-folder-item');
          row.setAttribute('role', 'listitem');
          row.appendChild(folderIcon());
          row.appendChild(el('span', null, name));
          row.dataset.name = name;
          row.addEventListener('click', () => show(target));
          row.addEventListener('keydown', (ev) => {
            const step = ev.key === 'ArrowDown' ? 1 : ev.key === 'ArrowUp' ? -1 : 0;
            if (!step) return;
            ev.preventDefault();
            const rows = Array.from(list.querySelectorAll('.zm-folder-item'));
            const next = rows[rows.indexOf(row) + step];
            if (next) next.focus();
          });
          list.appendChild(row);
        }
        return true;
      }

      // The videos the job would take from this folder: its sub-folders too.
      async function countVideos(path, ticket, summary) {
        let n;
        try {
          n = await invoke('scan_preview', { srcDir: path });
        } catch (e) {
          return;
        }
        if (ticket !== latest) return;
        summary.textContent += n > 0 ? ' · 共 ' + n + ' 个视频（含子文件夹）' : ' · 没有视频';
      }

      function openMake() {
        problem.textContent = '';
        makeRow.hidden = false;
        nameInput.value = '';
        nameInput.focus();
      }
      function closeMake() {
        makeRow.hidden = true;
        makeNew.focus();
      }
      // A path typed but not there: the new folder goes where it was meant to be.
      function makeTarget() {
        const typed = pathInput.value.trim().replace(/[\\/]+$/, '');
        if (typed && typed !== current) {
          const cut = Math.max(typed.lastIndexOf('/'), typed.lastIndexOf('\\'));
          if (cut >= 0) return { at: typed.slice(0, cut) || typed.slice(0, 1), name: typed.slice(cut + 1) };
        }
        return { at: current, name: '' };
      }
      async function make() {
        const { at } = makeTarget();
        problem.textContent = '';
        let made;
        try {
          made = await invoke('make_folder', { path: at || current, name: nameInput.value });
        } catch (e) {
          problem.textContent = String(e);
          nameInput.focus();
          return;
        }
        makeRow.hidden = true;
        await show(made);
        choose.focus();
      }

      up.addEventListener('click', () => { if (parent) show(parent); });
      pathInput.addEventListener('input', updateChoose);
      pathInput.addEventListener('keydown', (ev) => { if (ev.key === 'Enter') show(pathInput.value); });
      makeNew.addEventListener('click', () => {
        openMake();
        const { name } = makeTarget();
        if (name) nameInput.value = name;
      });
      makeOk.addEventListener('click', make);
      makeCancel.addEventListener('click', closeMake);
      nameInput.addEventListener('keydown', (ev) => {
        if (ev.key === 'Enter') { ev.preventDefault(); make(); }
      });
      cancel.addEventListener('click', () => finish(null));
      choose.addEventListener('click', () => { if (!choose.disabled) finish(current); });
      // Escape closes the browser wherever the focus is while it is open
      // (the new-folder row first); Tab stays inside it.
      const onKey = (ev) => {
        if (ev.key === 'Escape') {
          ev.preventDefault();
          ev.stopPropagation();
          if (!makeRow.hidden) closeMake(); else finish(null);
          return;
        }
        if (ev.key !== 'Tab') return;
        const stops = Array.from(box.querySelectorAll('button, input'))
          .filter((e) => !e.disabled && e.offsetParent !== null);
        if (!stops.length) return;
        const at = stops.indexOf(document.activeElement);
        const next = ev.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : (at === stops.length - 1 || at < 0 ? 0 : at + 1);
        ev.preventDefault();
        stops[next].focus();
      };
      document.addEventListener('keydown', onKey, true);
      const finishOnce = finish;
      finish = (value) => {
        document.removeEventListener('keydown', onKey, true);
        finishOnce(value);
        if (opener && opener.focus) opener.focus();
      };
      document.body.appendChild(overlay);
      updateChoose();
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
    onReconnect: (fn) => { reconnectHandlers.push(fn); },
    onBatch: (start, end) => { batchHooks.push({ start, end }); },
    openPath: (path) => invoke('open_path', { path: typeof path === 'string' ? path : '' }),
  });
})();

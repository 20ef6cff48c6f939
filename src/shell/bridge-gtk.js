// The host bridge of the GTK window: one script-message handler ("zm") that
// answers each message through its promise, and a hook through which the
// window hands events to the page. Injected before the page's own scripts.
// ("zm", "ZM": the maker's prefix, product/product.h.in.)
(function () {
  'use strict';
  if (window.ZMBridge) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zm;

  async function post(msg) {
    if (!handler) throw '未连接到程序';
    const text = await handler.postMessage(JSON.stringify(msg));
    let answer;
    try { answer = JSON.parse(text); } catch (e) { throw '程序的回答无法读取'; }
    if (!answer || answer.ok !== true) throw answer && typeof answer.error === 'string' ? answer.error : '未知错误';
    return answer.value;
  }

  // Every request of the page is a row of the command table; the window adds
  // pick_folder and open_path to the core's rows.
  const invoke = (cmd, args) => post({ op: 'invoke', cmd, args: args || {} });

  const listeners = new Map();
  function deliver(event, payload) {
    for (const fn of listeners.get(event) || []) {
      try { fn({ event, payload }); } catch (e) { console.error(e); }
    }
  }
  // The window sends events in batches, one call per frame at most: a list of
  // [event, payload] pairs in the order they were emitted. A batch starts and
  // ends with the hooks the page may set through onBatch, so it can do its
  // per-batch work (counters, scrolling) once per batch instead of per event.
  const batchHooks = [];
  Object.defineProperty(window, '__zmEvents', {
    value: (items) => {
      for (const hook of batchHooks) { try { hook.start(items.length); } catch (e) { console.error(e); } }
      try {
        for (const [event, payload] of items) deliver(event, payload);
      } finally {
        for (const hook of batchHooks) { try { hook.end(); } catch (e) { console.error(e); } }
      }
    },
  });
  Object.defineProperty(window, '__zmEvent', { value: deliver });

  window.ZMBridge = Object.freeze({
    invoke,
    listen: (event, fn) => {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(fn);
      return Promise.resolve();
    },
    pickFolder: (options) => invoke('pick_folder', {
      title: (options && options.title) || '选择文件夹', defaultPath: (options && options.defaultPath) || '',
    }),
    openPath: (path) => invoke('open_path', { path: typeof path === 'string' ? path : '' }),
    onBatch: (start, end) => { batchHooks.push({ start, end }); },
  });
})();

// The host bridge of the GTK window: one script-message handler ("zm") that
// answers each message through its promise, and a hook through which the
// window hands events to the page. Injected before the page's own scripts.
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

  const listeners = new Map();
  Object.defineProperty(window, '__zmEvent', {
    value: (event, payload) => {
      for (const fn of listeners.get(event) || []) {
        try { fn({ event, payload }); } catch (e) { console.error(e); }
      }
    },
  });

  window.ZMBridge = Object.freeze({
    invoke: (cmd, args) => post({ op: 'invoke', cmd, args: args || {} }),
    listen: (event, fn) => {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(fn);
      return Promise.resolve();
    },
    pickFolder: (options) => post({
      op: 'pickFolder', title: (options && options.title) || '选择文件夹', defaultPath: (options && options.defaultPath) || '',
    }),
    openPath: (path) => post({ op: 'openPath', path }),
  });
})();

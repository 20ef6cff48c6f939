// The notice line of the action bar: what stopped a start, a preview or a
// folder drop, in words, with buttons where the person has a choice.
(function (Z) {
  'use strict';
  const { h } = Z.dom;

  const noticeEl = h('div', 'ab-notice');
  noticeEl.id = 'barNotice';
  noticeEl.hidden = true;
  noticeEl.setAttribute('role', 'status');

  // kind: 'err', 'warn' or 'info'; actions: [label, handler, primary?]
  function showNotice(kind, text, actions) {
    noticeEl.textContent = '';
    noticeEl.className = 'ab-notice ' + kind;
    noticeEl.appendChild(h('span', 'notice-text', text));
    for (const [label, fn, primary] of actions || []) {
      const b = h('button', 'btn sm ' + (primary ? 'primary' : 'ghost'), label);
      b.type = 'button';
      b.addEventListener('click', fn);
      noticeEl.appendChild(b);
    }
    noticeEl.hidden = false;
  }

  function hideNotice() {
    noticeEl.hidden = true;
    noticeEl.textContent = '';
  }

  Z.notice = { noticeEl, showNotice, hideNotice };
})(window.ZMPage = window.ZMPage || {});

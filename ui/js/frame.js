// The fixed frame: its elements, the status chip, the running state and the
// start button's label, the action bar that moves into the task pages, and
// navigation between the pages that register themselves here.
(function (Z) {
  'use strict';
  const { store } = Z.store;

  const TASK_PAGES = ['fission', 'toPortrait', 'toLandscape'];
  // The conversion pages are named by their direction, as the core names it.
  const DIRECTION_NAMES = {};
  for (const d of window.ZM.DIRECTIONS) DIRECTION_NAMES[d.id] = d.name;
  const PAGE_META = {
    fission: '视频裂变 · 批量去重',
    toPortrait: DIRECTION_NAMES.toPortrait,
    toLandscape: DIRECTION_NAMES.toLandscape,
    quality: '输出质量设置',
    help: '使用帮助',
    log: '运行日志',
    env: '环境检测',
    account: '用户中心',
  };
  const START_LABELS = { fission: '开始裂变', toPortrait: '开始转竖屏', toLandscape: '开始转横屏' };

  const $ = (id) => document.getElementById(id);
  const el = {
    content: $('content'), pageSub: $('pageSub'), sidebar: $('sidebar'),
    statusDot: $('statusDot'), statusText: $('statusText'), envDot: $('envDot'), envText: $('envText'),
    bar: $('globalActionbar'), srcDir: $('srcDir'), dstDir: $('dstDir'), pickSrc: $('pickSrc'), pickDst: $('pickDst'),
    start: $('start'), cancel: $('cancel'), barFill: $('barFill'), percent: $('percent'), counter: $('counter'),
    badge: $('logBadge'), app: $('app'), siteLink: $('siteLink'),
  };

  // ---- status and running state -------------------------------------------

  let running = false;
  const isRunning = () => running;

  function setDot(dot, kind) {
    dot.className = 'dot' + (kind ? ' ' + kind : '');
  }

  function setStatus(kind, text) {
    setDot(el.statusDot, kind);
    el.statusText.textContent = text;
  }

  function currentTask() {
    const { page, lastTask } = store.get();
    if (TASK_PAGES.includes(page)) return page;
    return lastTask || 'fission';
  }

  function updateStartLabel() {
    if (running) return;
    el.start.textContent = START_LABELS[currentTask()] || START_LABELS.fission;
  }

  // A cancel asked for: the button waits disabled for the job's end, and
  // the focus it had comes back to the start button then.
  let cancelHadFocus = false;
  function cancelAsked() {
    cancelHadFocus = document.activeElement === el.cancel;
    el.cancel.disabled = true;
  }

  function setRunning(on) {
    running = on;
    // A button that turns disabled would drop the focus to the page body:
    // it moves to the other one of the pair instead.
    const focused = document.activeElement;
    el.start.disabled = on;
    el.cancel.disabled = !on;
    if (on && focused === el.start) el.cancel.focus();
    if (!on && (focused === el.cancel || (cancelHadFocus && focused === document.body))) el.start.focus();
    cancelHadFocus = false;
    if (on) {
      el.start.textContent = '处理中…';
      setStatus('busy', '任务运行中');
    } else {
      updateStartLabel();
    }
  }

  // ---- the moving action bar ------------------------------------------------

  function takeBar() {
    if (el.bar.parentNode) el.bar.parentNode.removeChild(el.bar);
  }

  function placeBarInPage(parent) {
    takeBar();
    el.bar.classList.add('local');
    el.bar.hidden = false;
    parent.appendChild(el.bar);
  }

  function barToFoot(visible) {
    takeBar();
    el.bar.classList.remove('local');
    el.bar.hidden = !visible;
    el.app.appendChild(el.bar);
  }

  // ---- the content area -----------------------------------------------------

  let renderSeq = 0;   // bumps on every page build; late answers compare it
  const clearHooks = [];

  // A page that awaits the program draws only while this still holds.
  function stillShown(seq, page) {
    return seq === renderSeq && (page === undefined || store.get().page === page);
  }

  const buildSeq = () => renderSeq;

  function onClear(fn) { clearHooks.push(fn); }

  function clearContent() {
    renderSeq += 1;
    for (const fn of clearHooks) fn();
    el.content.textContent = '';
    el.content.className = 'content';
    el.content.scrollTop = 0;
  }

  // A rebuild that the person triggered on the page itself keeps the place
  // they were looking at.
  function rebuildKeepingScroll(render) {
    const top = el.content.scrollTop;
    render();
    el.content.scrollTop = top;
  }

  // ---- navigation -------------------------------------------------------------

  for (const id of Object.keys(DIRECTION_NAMES)) {
    const label = document.querySelector('.nav-btn[data-page="' + id + '"] .nav-label');
    if (label) label.textContent = DIRECTION_NAMES[id];
  }

  const pages = {};

  function registerPage(id, render) { pages[id] = render; }

  function renderPage(id) {
    if (!TASK_PAGES.includes(id)) barToFoot(false);
    el.pageSub.textContent = Object.prototype.hasOwnProperty.call(PAGE_META, id) ? PAGE_META[id] : '';
    (Object.prototype.hasOwnProperty.call(pages, id) ? pages[id] : pages.fission)();
    updateStartLabel();
  }

  function goto(id) {
    const patch = { page: id };
    if (TASK_PAGES.includes(id)) patch.lastTask = id;
    for (const b of el.sidebar.querySelectorAll('.nav-btn')) b.classList.toggle('active', b.dataset.page === id);
    store.set(patch);
    renderPage(id);
  }

  Z.frame = {
    el, isRunning, setDot, setStatus, currentTask, setRunning, cancelAsked, takeBar, placeBarInPage, stillShown,
    buildSeq, onClear, clearContent, rebuildKeepingScroll, registerPage, renderPage, goto,
  };
})(window.ZMPage = window.ZMPage || {});

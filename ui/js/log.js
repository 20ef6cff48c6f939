// The run log: at most LOG_CAP entries in memory and as many lines on the log
// page (besides the current job's heading, which stays), appended one at a
// time; a badge counts what arrived while the log page was not shown.
(function (Z) {
  'use strict';
  const { bridge, errText } = Z.bridge;
  const { h, pageHead, toolbar, miniButton } = Z.dom;
  const { el, clearContent, onClear, registerPage } = Z.frame;
  const { store } = Z.store;
  const { virtualList } = Z.vlist;

  const LOG_CAP = 3000;
  let logLines = [];
  let unseenLog = 0;
  let logView = null;   // the line container while the log page is shown

  onClear(() => { logView = null; list = null; });

  // Written only when its words change: a long job adds lines by the thousand.
  let badgeText = null;
  function updateBadge() {
    const text = unseenLog <= 0 ? '' : unseenLog > 99 ? '99+' : String(unseenLog);
    if (text === badgeText) return;
    badgeText = text;
    el.badge.hidden = !text;
    el.badge.textContent = text;
  }

  // A new job starts its count of unseen lines afresh.
  function resetUnseen() {
    unseenLog = 0;
    updateBadge();
  }

  function logLineEl(entry) {
    return h('div', 'log-line ' + (entry.kind || 'info'), entry.text);
  }

  // The heading of the current job (its start line through the first
  // separator: tools, encoder, settings, seed) is kept however long the job
  // runs; the oldest other lines give way, and a marker says how many.
  const HEAD_MAX = 40;
  let omitted = 0;
  let headOpen = false;
  let headLen = 0;
  let pinnedCount = 0;   // lines of logLines that are pinned (the current heading)

  function markHeading(entry) {
    if (entry.kind === 'job') {
      for (const e of logLines) e.pinned = false;
      entry.pinned = true;
      pinnedCount = 1;
      headOpen = true;
      headLen = 1;
    } else if (headOpen) {
      entry.pinned = true;
      pinnedCount += 1;
      headLen += 1;
      if (entry.kind === 'sep' || headLen >= HEAD_MAX) headOpen = false;
    }
  }

  // Drops the oldest lines past the cap, never the heading. Null when none
  // went, else the runs cut, each [index, count] as the cuts were made, and
  // where the marker stood before them (-1: there was none).
  // Runs on every line of a long job: it counts nothing and cuts in place.
  function trimLog() {
    let excess = logLines.length - LOG_CAP - pinnedCount;
    if (excess <= 0) return null;
    const cuts = { runs: [], gapWas: omitted ? gapAt() : -1 };
    let i = 0;
    while (excess > 0 && i < logLines.length) {
      if (logLines[i].pinned) { i += 1; continue; }
      let run = 0;
      while (run < excess && i + run < logLines.length && !logLines[i + run].pinned) run += 1;
      logLines.splice(i, run);
      cuts.runs.push([i, run]);
      omitted += run;
      excess -= run;
    }
    return cuts;
  }

  // The shown rows follow a trim: the cut lines' rows go and the marker's
  // count changes, while the other rows keep their elements. Only where the
  // marker stays where it was (every cut line lay after it); else all anew.
  function followTrim(cuts) {
    // The rows as they stood before the cut: the marker and every line.
    const before = logLines.length + cuts.runs.reduce((n, [, k]) => n + k, 0) + 1;
    if (!list || redrawPending || list.count > before || cuts.gapWas < 0 || gapAt() !== cuts.gapWas) {
      redrawSoon();
      return;
    }
    if (list.count < before) list.append(before - list.count);
    for (const [at, k] of cuts.runs) list.remove(at + 1, k);
    list.update(cuts.gapWas);
    list.scrollToEnd();
  }

  // Where the marker of left-out lines stands: after a heading that now
  // opens the log, else at the top.
  function gapAt() {
    let i = 0;
    while (i < logLines.length && logLines[i].pinned) i += 1;
    return i;
  }

  const gapText = () => '已省略前 ' + omitted + ' 行';

  // The log page draws only the lines in view. Its rows are the lines, with
  // the marker of left-out lines among them where it stands.
  let list = null;   // the virtual list of logView while the log page is shown

  function rowCount() {
    return logLines.length + (omitted ? 1 : 0);
  }

  function rowEl(i) {
    const gap = omitted ? gapAt() : -1;
    if (i === gap) return h('div', 'log-gap', gapText());
    const e = logLineEl(logLines[gap >= 0 && i > gap ? i - 1 : i]);
    // The log's first line opens it without the rule above a job's heading.
    if (i === 0) e.dataset.first = '';
    return e;
  }

  // The words of an empty log, alone in the view ('' takes them away).
  function showEmpty(text) {
    for (const e of logView.querySelectorAll(':scope > .log-empty')) e.remove();
    if (text) {
      list.reset(0);
      logView.appendChild(h('div', 'log-empty', text));
    }
  }

  // Every row anew (after lines went from the top, or the log was cleared).
  function redraw() {
    if (!list) return;
    if (!logLines.length) {
      showEmpty('日志将在这里实时输出…');
      return;
    }
    showEmpty('');
    list.reset(rowCount());
    list.scrollToEnd();
  }

  // A long job on the log page drops a line for each it adds: the rows are
  // drawn anew once a frame, not once a line.
  let redrawPending = false;
  function redrawSoon() {
    if (redrawPending) return;
    redrawPending = true;
    requestAnimationFrame(() => {
      redrawPending = false;
      redraw();
      if (list) list.drawNow();
    });
  }

  // Within a batch of events from the window (bridge.onBatch), the log keeps
  // appending rows but trims its list and updates the badge once at the end.
  let inBatch = false;
  if (bridge.onBatch) {
    bridge.onBatch(() => { inBatch = true; }, () => {
      inBatch = false;
      const cuts = trimLog();
      if (cuts && store.get().page === 'log') followTrim(cuts);
      updateBadge();
    });
  }

  function pushLog(kind, text) {
    const entry = { kind: kind ? String(kind) : 'info', text: text === undefined || text === null ? '' : String(text) };
    markHeading(entry);
    logLines.push(entry);
    const cuts = inBatch ? null : trimLog();
    if (store.get().page === 'log' && list) {
      // A line at a time outside a batch (a loop of the page's own): the
      // rows are drawn anew once a frame, whatever went meanwhile.
      if (cuts || list.count === 0) {
        redrawSoon();
      } else if (redrawPending) {
        // The rows are drawn anew at the next frame, this line with them.
      } else if (list.count < rowCount()) {
        list.append(rowCount() - list.count);
        list.scrollToEnd();
      } else {
        // Trimmed within a batch: the rows shift at the batch's end.
        list.scrollToEnd();
      }
    } else {
      unseenLog += 1;
      if (!inBatch) updateBadge();
    }
  }

  function renderLog() {
    clearContent();
    const page = el.content;
    page.classList.add('is-log');
    page.appendChild(pageHead('运行日志', '任务执行过程的完整输出，含编码器选择、逐份参数与 ffmpeg 告警。'));
    const tb = toolbar();
    tb.appendChild(miniButton('打开成品目录', async () => {
      const { dstDir } = store.get();
      if (!dstDir) { pushLog('err', '尚未设置成品目录'); return; }
      try {
        await bridge.openPath(dstDir);
      } catch (e) {
        pushLog('err', '打开目录失败: ' + errText(e));
      }
    }));
    tb.appendChild(miniButton('复制日志', () => copyLog()));
    tb.appendChild(miniButton('保存为文本', () => saveLogFile()));
    tb.appendChild(miniButton('清空日志', () => {
      logLines = [];
      omitted = 0;
      headOpen = false;
      pinnedCount = 0;
      resetUnseen();
      if (list) showEmpty('日志已清空…');
    }));
    const logNote = h('span', 'toolbar-text', '');
    logNote.id = 'logNote';
    tb.appendChild(logNote);
    page.appendChild(tb);
    const view = h('div', 'log-view');
    view.id = 'logView';
    // The view scrolls by itself: reachable by keyboard, named for a screen reader.
    view.tabIndex = 0;
    view.setAttribute('aria-label', '运行日志');
    page.appendChild(view);
    logView = view;
    list = virtualList(view, { rowEl, guess: 20 });
    redraw();
    resetUnseen();
  }

  registerPage('log', renderLog);

  function logAsText() {
    const texts = logLines.map((e) => (e.kind === 'job' ? '\n' + e.text : e.text));
    if (omitted) texts.splice(gapAt(), 0, gapText());
    return texts.join('\n').replace(/^\n/, '') + '\n';
  }

  async function copyLog() {
    const text = logAsText();
    let done = false;
    try {
      if (navigator.clipboard && navigator.clipboard.writeText) {
        await navigator.clipboard.writeText(text);
        done = true;
      }
    } catch (e) { done = false; }
    if (!done) {
      // Where the clipboard interface is refused, the old selection route works.
      const area = h('textarea');
      area.value = text;
      area.style.position = 'fixed';
      area.style.opacity = '0';
      document.body.appendChild(area);
      area.select();
      try { done = document.execCommand('copy'); } catch (e) { done = false; }
      area.remove();
    }
    flashLogNote(done ? '已复制 ' + logLines.length + ' 行' : '复制失败，请改用「保存为文本」');
  }

  // What "save" writes: the view's lines up to the latest job's heading, then
  // that job's whole log as the program keeps it (every line, however many
  // the view left out). Without the program's copy, the view as it is.
  async function wholeLogText() {
    let whole = null;
    try { whole = await bridge.invoke('job_log', {}); } catch (e) { whole = null; }
    if (!whole || typeof whole.text !== 'string') return { text: logAsText(), lines: logLines.length, capped: false };
    let last = -1;
    logLines.forEach((e, i) => { if (e.kind === 'job') last = i; });
    const texts = logLines.slice(0, last + 1).map((e) => (e.kind === 'job' ? '\n' + e.text : e.text));
    const own = whole.text.replace(/\n$/, '');
    const lines = own ? own.split('\n') : [];
    return {
      text: (texts.join('\n') + '\n' + own).replace(/^\n+/, '') + '\n',
      lines: last + 1 + lines.length,
      capped: whole.capped === true,
    };
  }

  async function saveLogFile() {
    const d = new Date();
    const p = (n) => String(n).padStart(2, '0');
    const name = `fissora-log-${d.getFullYear()}${p(d.getMonth() + 1)}${p(d.getDate())}-${p(d.getHours())}${p(d.getMinutes())}.txt`;
    const whole = await wholeLogText();
    const url = URL.createObjectURL(new Blob([whole.text], { type: 'text/plain;charset=utf-8' }));
    const a = h('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
    flashLogNote('已保存为 ' + name + '（' + whole.lines + ' 行' + (whole.capped ? '，日志文件已达上限，中间部分省略' : '') + '）');
  }

  function flashLogNote(text) {
    const n = document.getElementById('logNote');
    if (n) n.textContent = text;
  }

  Z.log = { resetUnseen, pushLog };
})(window.ZMPage = window.ZMPage || {});

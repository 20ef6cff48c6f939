// Starting and ending a job: the checks before a start, the replace warning,
// the start and the cancel, what a start sends, and the job events that move
// the progress row, the status chip and the job panel.
(function (Z) {
  'use strict';
  const { bridge, errText } = Z.bridge;
  const { fmtClock } = Z.dom;
  const { el, currentTask, isRunning, setRunning, setStatus, cancelAsked } = Z.frame;
  const { encoderCheck, failedHere, detectedEncoder } = Z.encoder;
  const { pushLog, resetUnseen } = Z.log;
  const { showNotice, hideNotice } = Z.notice;
  const { renderAccount } = Z.account;
  const { store } = Z.store;
  const {
    STAGE_CANCELLED, resetJobPanel, setFileNames, hideSummary, clearJobView, panelPercent, progressLine, jobPanelProgress, jobPanelDone,
  } = Z.jobpanel;

  // The files an existing output would be replaced by, in a few words.
  function conflictText(preview) {
    const shown = (preview.existing || []).slice(0, 3).join('、');
    const more = preview.existing_total > 3 ? ' 等' : '';
    return '成品目录里已有 ' + preview.existing_total + ' 个同名文件（' + shown + more + '），开始后会被替换。';
  }

  // What a start sends: the current task's values as they stand, also those of
  // items that are off and fields that are hidden.
  function buildConfig() {
    const state = store.snapshot();
    const task = currentTask();
    let kind;
    if (task === 'fission') {
      kind = { type: 'fission', options: state.fission, fission: state.fissionCount };
    } else {
      kind = { type: 'convert', options: state.convert[task] };
    }
    return { srcDir: state.srcDir, dstDir: state.dstDir, quality: state.quality, kind };
  }

  // The start request: the config, and for a fission job whether outputs
  // already there and complete are left as they are.
  function startArgs() {
    const args = { config: buildConfig() };
    if (currentTask() === 'fission' && store.get().skipExisting === true) args.skip_existing = true;
    return args;
  }

  function checkBeforeStart() {
    const state = store.get();
    if (!state.srcDir) return '请先选择素材目录';
    if (!state.dstDir) return '请先选择成品目录';
    if (state.srcDir === state.dstDir) return '成品目录不能与素材目录相同';
    if (currentTask() === 'fission') {
      const copies = Number(state.fissionCount) || 1;
      let on = 0;
      for (const g of window.ZM.FISSION_GROUPS) for (const it of g.items) if (state.fission[it.key] === true) on += 1;
      // Copies of a source with nothing changed would be the same file over again.
      if (copies > 1 && on === 0) {
        return '未启用任何裂变项，每个素材的 ' + copies + ' 份副本会完全相同：请至少启用一项，或把裂变份数改为 1';
      }
    }
    return null;
  }

  let starting = false;

  async function onStart() {
    if (isRunning() || starting) return;
    hideNotice();
    hideSummary();
    askToNotify();
    const problem = checkBeforeStart();
    if (problem) {
      pushLog('err', problem);
      showNotice('err', problem);
      return;
    }
    // An encoder that failed its test here: the program takes the one that
    // works, and the person hears of it before the job starts.
    const chosen = store.get().quality.encoder;
    const encoderNote = failedHere(chosen)
      ? '所选编码器 ' + chosen + ' 在本机不可用（测试编码失败），本次将改用 ' + detectedEncoder() + '。' : '';
    // The click starts the job as far as the page is concerned; first it asks
    // which files the job would take and which outputs it would replace.
    starting = true;
    el.counter.textContent = '启动中…';
    el.counter.title = '';
    setRunning(true);
    let preview = null;
    try {
      preview = await bridge.invoke('job_preview', { config: buildConfig() });
    } catch (e) {
      preview = null;   // an older core: start without the list
    }
    starting = false;
    // A folder another job is writing into refuses the start, whatever it would replace.
    if (preview && preview.busy) {
      setRunning(false);
      setStatus('err', '启动失败');
      el.counter.textContent = '等待开始';
      pushLog('err', String(preview.busy));
      showNotice('err', String(preview.busy));
      return;
    }
    // Skipping existing outputs replaces only incomplete ones: nothing to confirm.
    if (preview && preview.existing_total > 0 && !startArgs().skip_existing) {
      setRunning(false);
      setStatus('', '等待确认');
      el.counter.textContent = '等待确认';
      showNotice('warn', conflictText(preview), [
        ['仍然开始', () => {
          hideNotice();
          if (encoderNote) showNotice('warn', encoderNote);
          if (!isRunning()) launchJob(preview);
        }, true],
        ['先不开始', () => { hideNotice(); setStatus('', '就绪'); el.counter.textContent = '等待开始'; }],
      ]);
      return;
    }
    if (encoderNote) showNotice('warn', encoderNote);
    launchJob(preview);
  }

  // The rows this page knows before the job names its files (from job_preview).
  let pendingNames = null;

  async function launchJob(preview) {
    el.counter.textContent = '启动中…';
    el.counter.title = '';
    pendingNames = preview && Array.isArray(preview.files) ? preview.files : null;
    setRunning(true);
    try {
      await bridge.invoke('start_job', startArgs());
    } catch (e) {
      pendingNames = null;
      pushLog('err', '启动失败: ' + errText(e));
      showNotice('err', '启动失败: ' + errText(e));
      // A job started elsewhere: this page shows that one (its events may
      // have come before this answer).
      await resync();
      if (!isRunning()) {
        setStatus('err', '启动失败');
        el.counter.textContent = '等待开始';
      }
    }
  }

  // A stage id as the core labels it.
  function stageLabel(id) {
    const labels = window.ZM.STAGES;
    return Object.prototype.hasOwnProperty.call(labels, id) ? labels[id] : String(id);
  }

  // Every page hears of a job's start, whichever page (or tab) started it.
  function onJobStart(s) {
    currentJob = s.job;
    shownTask = s.task || '';
    jobDrawn = true;
    resetUnseen();
    // The page that started it has said what it had to say for this start.
    if (!pendingNames) hideNotice();
    el.percent.textContent = '0%';
    el.barFill.style.width = '0%';
    el.counter.textContent = '启动中…';
    el.counter.title = '';
    resetJobPanel(pendingNames || [], 0);
    pendingNames = null;
    pushLog('job', '任务开始 · ' + fmtClock(new Date(Number(s.started_at) || Date.now())) + ' · ' + String(s.mode || ''));
    setRunning(true);
    setTitle('0%');
  }

  async function onCancel() {
    cancelAsked();
    try {
      await bridge.invoke('cancel_job', {});
    } catch (e) {
      pushLog('err', '取消失败: ' + errText(e));
    }
  }

  // The window's title tells how far a job is while the person looks elsewhere.
  const BASE_TITLE = document.title;
  // Every progress event asks; the window's title changes only when its words do.
  let shownTitle = BASE_TITLE;
  function setTitle(prefix) {
    const title = prefix ? prefix + ' · ' + BASE_TITLE : BASE_TITLE;
    if (title !== shownTitle) document.title = shownTitle = title;
  }

  // A system notification at a job's end, when the page is not in front.
  // The browser asks the person once, at a start (the only moment a page may ask).
  function askToNotify() {
    if (typeof Notification === 'undefined' || Notification.permission !== 'default') return;
    try { Notification.requestPermission().catch(() => {}); } catch (e) { /* older form: no promise */ }
  }
  function notifyEnd(title, body) {
    if (!document.hidden || typeof Notification === 'undefined' || Notification.permission !== 'granted') return;
    try { new Notification(title, { body }); } catch (e) { /* not offered here */ }
  }

  // A job of many short files sends its events by the thousand at once: the
  // file list takes each, while the bar, the status and the counter show the
  // latest, drawn at most every 50 ms (and before the job's end is drawn).
  let latestProgress = null;
  let barPercent = null;   // the last percent to show since the last drawing
  let progressTimer = 0;

  function onProgress(p) {
    if (!p) return;
    jobPanelProgress(p);
    // A cancelled job's last event says 100; the bar stays where the job stood.
    if (p.stage !== STAGE_CANCELLED) barPercent = Number(p.percent) || 0;
    latestProgress = p;
    if (!progressTimer) progressTimer = setTimeout(drawProgress, 50);
  }

  function drawProgress() {
    clearTimeout(progressTimer);
    progressTimer = 0;
    const p = latestProgress;
    if (!p) return;
    latestProgress = null;
    if (barPercent !== null) {
      const percent = barPercent;
      barPercent = null;
      if (isRunning()) setTitle(Math.round(percent) + '%');
      el.percent.textContent = Math.round(percent) + '%';
      el.barFill.style.width = percent.toFixed(2) + '%';
      panelPercent(percent);
    }
    if (p.stage) setStatus(isRunning() ? 'busy' : '', stageLabel(p.stage));
    if (p.file_total) {
      el.counter.textContent = progressLine(p);
      el.counter.title = el.counter.textContent;
    }
  }

  // How a job ended, as the page shows it: only a job that wrote every copy is
  // a success; one that stopped before its first copy says why.
  function jobOutcome(d) {
    const failed = Number(d.failed) || 0;
    const success = Number(d.success) || 0;
    if (d.cancelled) return 'cancel';
    if (d.reason) return 'stopped';
    if (failed > 0) return success > 0 ? 'partial' : 'bad';
    return success > 0 ? 'ok' : 'empty';
  }

  // quiet: an ended job drawn again (another page, a snapshot), not one that just ended.
  function onDone(d, quiet) {
    d = d || {};
    drawProgress();
    setRunning(false);
    const failed = Number(d.failed) || 0;
    const success = Number(d.success) || 0;
    const outcome = jobOutcome(d);
    el.bar.classList.remove('ended-ok', 'ended-partial', 'ended-bad', 'ended-cancel');
    el.counter.textContent = '成功 ' + success + ' · 失败 ' + failed;
    el.counter.title = '';
    if (outcome === 'cancel') {
      setStatus('warn', '已取消');
      el.percent.textContent = '—';
      el.bar.classList.add('ended-cancel');
    } else if (outcome === 'stopped' || outcome === 'empty') {
      // Nothing was made: the bar stays where it was, in the error colour.
      setStatus('err', outcome === 'stopped' ? '任务未执行' : '没有生成成品');
      el.percent.textContent = '—';
      el.bar.classList.add('ended-bad');
      // The reason itself stands in the summary below the bar.
      el.counter.textContent = '未执行';
      el.counter.title = String(d.reason || '');
    } else {
      if (failed > 0) setStatus('err', '完成（失败 ' + failed + '）');
      else setStatus('on', '已完成');
      el.percent.textContent = '100%';
      el.barFill.style.width = '100%';
      el.bar.classList.add(outcome === 'ok' ? 'ended-ok' : outcome === 'partial' ? 'ended-partial' : 'ended-bad');
    }
    jobPanelDone(d, outcome);
    const endWords = {
      ok: '已完成', partial: '部分失败', bad: '全部失败', stopped: '任务未执行', cancel: '已取消', empty: '没有生成成品',
    }[outcome] || '已结束';
    setTitle(endWords);
    if (quiet) return;
    notifyEnd(endWords + ' · ' + BASE_TITLE, '成功 ' + success + ' 份 · 失败 ' + failed + ' 份');
    encoderCheck();
    if (store.get().page === 'account') renderAccount();
  }

  // ---- following the program's job ---------------------------------------
  // The page asks for the job as the program keeps it (job_snapshot) when it
  // loads and whenever its event channel reconnects, and then follows the
  // events. Each event carries a sequence number: one the snapshot already
  // holds is dropped, so a line is never lost nor shown twice.
  let lastSeq = 0;
  let currentJob = 0;
  let syncing = false;    // a snapshot request is under way; events wait for it
  let held = [];

  const handlers = {
    'job:start': onJobStart,
    'job:files': (p) => setFileNames(Array.isArray(p.files) ? p.files.map(String) : []),
    'job:log': (p) => pushLog(p.kind, p.text),
    'job:progress': onProgress,
    'job:done': onDone,
  };

  function deliver(name, payload) {
    const p = payload || {};
    if (syncing) { held.push([name, p]); return; }
    const seq = Number(p.seq) || 0;
    if (seq) {
      if (seq <= lastSeq) return;
      lastSeq = seq;
    }
    handlers[name](p);
  }

  // Draws a job of the snapshot: its files, its counters, and, when it is not
  // the job this page already follows, its log lines.
  function applyJob(j) {
    const known = j.id === currentJob;
    currentJob = j.id;
    shownTask = j.task || '';
    if (!known) {
      pushLog('job', '任务开始 · ' + fmtClock(new Date(Number(j.started_at) || Date.now())) + ' · ' + String(j.mode || ''));
      const lines = j.lines || [];
      const gapAt = Number(j.omitted) ? Number(j.omitted_after) || 0 : -1;
      lines.forEach((l, i) => {
        if (i === gapAt) pushLog('dim', '已省略前 ' + j.omitted + ' 行');
        pushLog(l.kind, l.text);
      });
    } else {
      for (const l of j.lines || []) if (Number(l.seq) > lastSeq) pushLog(l.kind, l.text);
    }
    drawJob(j);
  }

  // The panel, the bar and the status of a job the program keeps.
  function drawJob(j) {
    jobDrawn = true;
    resetJobPanel([], Number(j.elapsed_ms) || 0);
    setFileNames((j.files || []).map((f) => String(f.name || '')));
    for (const f of j.files || []) if (f.file_index) jobPanelProgress(f);
    if (j.running) {
      setRunning(true);
      if (j.progress) onProgress(j.progress);
      else el.counter.textContent = '启动中…';
    } else if (j.done) {
      if (j.progress) onProgress(j.progress);
      onDone(j.done, true);
    }
  }

  // Each task page shows the last job of its own task; while a job runs,
  // every page shows that one.
  let shownTask = '';
  let jobDrawn = false;   // the bar and the panel show a job (not the start-up state)
  let taskSeq = 0;
  async function showTaskJob(task) {
    if (isRunning() || starting || shownTask === task) return;
    const ticket = ++taskSeq;
    let snap = null;
    try {
      snap = await bridge.invoke('job_snapshot', {});
    } catch (e) {
      return;
    }
    if (ticket !== taskSeq || isRunning() || starting || store.get().page !== task) return;
    shownTask = task;
    const j = snap && snap.last ? snap.last[task] : null;
    if (j) {
      drawJob(j);
      return;
    }
    // Nothing shown yet: nothing to take away.
    if (!jobDrawn) return;
    jobDrawn = false;
    clearJobView();
    setTitle('');
    setStatus('', '就绪');
    el.percent.textContent = '0%';
    el.barFill.style.width = '0%';
    el.counter.textContent = '等待开始';
    el.counter.title = '';
  }

  let syncPromise = null;
  async function resync() {
    if (syncPromise) return syncPromise;
    syncing = true;
    syncPromise = (async () => {
      let snap = null;
      try {
        snap = await bridge.invoke('job_snapshot', {});
      } catch (e) {
        snap = null;   // an older program: the page follows events only
      }
      syncing = false;
      const waiting = held;
      held = [];
      if (snap) {
        if (snap.job && (snap.job.running || snap.job.id !== currentJob || Number(snap.seq) > lastSeq)) applyJob(snap.job);
        lastSeq = Math.max(lastSeq, Number(snap.seq) || 0);
      }
      for (const [name, p] of waiting) deliver(name, p);
    })().finally(() => { syncPromise = null; });
    return syncPromise;
  }

  async function subscribe() {
    // Events that come before the snapshot wait for it.
    syncing = true;
    await Promise.all(Object.keys(handlers).map(async (name) => {
      try {
        await bridge.listen(name, (ev) => deliver(name, ev ? ev.payload : undefined));
      } catch (e) {
        pushLog('err', '订阅 ' + name + ' 失败: ' + errText(e));
      }
    }));
    if (bridge.onReconnect) bridge.onReconnect(() => { resync(); });
    await resync();
  }

  Z.job = { buildConfig, onStart, onCancel, subscribe, showTaskJob };
})(window.ZMPage = window.ZMPage || {});

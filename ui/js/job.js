// Starting and ending a job: the checks before a start, the replace warning,
// the start and the cancel, what a start sends, and the job events that move
// the progress row, the status chip and the job panel.
(function (Z) {
  'use strict';
  const { bridge, errText } = Z.bridge;
  const { fmtClock } = Z.dom;
  const { el, currentTask, isRunning, setRunning, setStatus } = Z.frame;
  const { encoderCheck } = Z.encoder;
  const { pushLog, resetUnseen } = Z.log;
  const { showNotice, hideNotice } = Z.notice;
  const { renderAccount } = Z.account;
  const { store } = Z.store;
  const {
    STAGE_CANCELLED, resetJobPanel, panelPercent, panelRefused, progressLine, jobPanelProgress, jobPanelDone,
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

  function checkBeforeStart() {
    const state = store.get();
    if (!state.srcDir) return '请先选择素材目录';
    if (!state.dstDir) return '请先选择成品目录';
    if (state.srcDir === state.dstDir) return '成品目录不能与素材目录相同';
    return null;
  }

  let starting = false;

  async function onStart() {
    if (isRunning() || starting) return;
    hideNotice();
    const problem = checkBeforeStart();
    if (problem) {
      pushLog('err', problem);
      showNotice('err', problem);
      return;
    }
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
    if (preview && preview.existing_total > 0) {
      setRunning(false);
      setStatus('', '等待确认');
      el.counter.textContent = '等待确认';
      showNotice('warn', conflictText(preview), [
        ['仍然开始', () => { hideNotice(); if (!isRunning()) launchJob(preview); }, true],
        ['先不开始', () => { hideNotice(); setStatus('', '就绪'); el.counter.textContent = '等待开始'; }],
      ]);
      return;
    }
    launchJob(preview);
  }

  async function launchJob(preview) {
    resetUnseen();
    el.percent.textContent = '0%';
    el.barFill.style.width = '0%';
    el.counter.textContent = '启动中…';
    el.counter.title = '';
    resetJobPanel(preview && Array.isArray(preview.files) ? preview.files : []);
    pushLog('job', '任务开始 · ' + fmtClock(new Date()) + ' · ' + jobModeText());
    setRunning(true);
    try {
      await bridge.invoke('start_job', { config: buildConfig() });
    } catch (e) {
      pushLog('err', '启动失败: ' + errText(e));
      setRunning(false);
      setStatus('err', '启动失败');
      showNotice('err', '启动失败: ' + errText(e));
      panelRefused();
    }
  }

  function jobModeText() {
    const task = currentTask();
    if (task === 'fission') return '视频裂变 ×' + store.get().fissionCount;
    return task === 'toPortrait' ? '横屏转竖屏' : '竖屏转横屏';
  }


  async function onCancel() {
    el.cancel.disabled = true;
    pushLog('warn', '正在取消…（等待当前片段结束）');
    try {
      await bridge.invoke('cancel_job', {});
    } catch (e) {
      pushLog('err', '取消失败: ' + errText(e));
    }
  }

  function onProgress(p) {
    if (!p) return;
    const percent = Number(p.percent) || 0;
    // A cancelled job's last event says 100; the bar stays where the job stood.
    if (p.stage !== STAGE_CANCELLED) {
      el.percent.textContent = Math.round(percent) + '%';
      el.barFill.style.width = percent.toFixed(2) + '%';
      panelPercent(percent);
    }
    if (p.stage) setStatus(isRunning() ? 'busy' : '', String(p.stage));
    if (p.file_total) {
      el.counter.textContent = progressLine(p);
      el.counter.title = el.counter.textContent;
    }
    jobPanelProgress(p);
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

  function onDone(d) {
    d = d || {};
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
    encoderCheck();
    if (store.get().page === 'account') renderAccount();
  }

  async function subscribe() {
    const subs = [
      ['job:log', (p) => pushLog(p && p.kind, p && p.text)],
      ['job:progress', onProgress],
      ['job:done', onDone],
    ];
    await Promise.all(subs.map(async ([name, fn]) => {
      try {
        await bridge.listen(name, (ev) => fn(ev ? ev.payload : undefined));
      } catch (e) {
        pushLog('err', '订阅 ' + name + ' 失败: ' + errText(e));
      }
    }));
  }

  Z.job = { buildConfig, onStart, onCancel, subscribe };
})(window.ZMPage = window.ZMPage || {});

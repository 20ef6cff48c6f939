// The job panel inside the action bar, which travels with it between the
// task pages: the job's files with their states, the time used and left, the
// end summary, and the compact indicator beside the status chip. Drawn from
// the job events (and, before a start, from job_preview) only; nothing here
// reads the runner's own state.
(function (Z) {
  'use strict';
  const { bridge, errText } = Z.bridge;
  const { h, fmtDuration } = Z.dom;
  const { el, currentTask, goto, renderPage, rebuildKeepingScroll } = Z.frame;
  const { virtualList } = Z.vlist;
  const { pushLog } = Z.log;
  const { noticeEl, showNotice } = Z.notice;
  const { store } = Z.store;

  const STAGE_PROBING = '探测素材';
  const STAGE_ENCODING = '编码中';
  const STAGE_CANCELLED = '已取消';

  const jp = {
    panel: h('div', 'job-panel'),
    summary: h('div', 'job-summary'),
    time: h('span', 'job-time'),
    list: h('ol', 'job-files'),
    top: h('button', 'top-progress'),
    topFill: h('span', 'tp-fill'),
    topText: h('span', 'tp-text'),
  };
  // active: between this page's start (or the first event of a job started
  // elsewhere, another page of the same program) and its job:done.
  const job = { rows: [], startedAt: 0, endedAt: 0, percent: 0, timer: 0, copyTotal: 1, active: false };

  // The bar moved with a progress event (not the last one of a cancel).
  function panelPercent(percent) {
    job.percent = percent;
    jp.topFill.style.width = percent.toFixed(2) + '%';
    jp.topText.textContent = Math.round(percent) + '%';
  }

  function buildJobPanel() {
    jp.panel.id = 'jobPanel';
    jp.panel.hidden = true;
    jp.summary.id = 'jobSummary';
    jp.summary.hidden = true;
    jp.time.id = 'jobTime';
    jp.list.id = 'jobFiles';
    // The list scrolls by itself: reachable by keyboard, named for a screen reader.
    jp.list.tabIndex = 0;
    jp.list.setAttribute('aria-label', '本次任务的素材');
    const head = h('div', 'job-head');
    head.appendChild(h('span', 'job-title', '本次任务的素材'));
    head.appendChild(jp.time);
    jp.panel.appendChild(jp.summary);
    jp.panel.appendChild(head);
    jp.panel.appendChild(jp.list);
    const progressRow = el.barFill.closest('.ab-progress');
    progressRow.after(noticeEl);
    noticeEl.after(jp.panel);
    // The compact indicator beside the status chip, shown on every page while a job runs.
    jp.top.type = 'button';
    jp.top.id = 'topProgress';
    jp.top.hidden = true;
    jp.top.title = '回到任务页';
    const track = h('span', 'tp-bar');
    track.appendChild(jp.topFill);
    jp.top.appendChild(track);
    jp.top.appendChild(jp.topText);
    jp.top.addEventListener('click', () => goto(currentTask()));
    el.statusDot.closest('.chip').before(jp.top);
  }

  function updateJobTime() {
    if (!job.startedAt) { jp.time.textContent = ''; return; }
    const end = job.endedAt || Date.now();
    const elapsed = end - job.startedAt;
    let text = '已用 ' + fmtDuration(elapsed);
    if (!job.endedAt) {
      const p = job.percent;
      text += p >= 1 && p < 100 ? ' · 预计剩余 ' + fmtDuration(elapsed * (100 - p) / p) : ' · 预计剩余 估算中…';
    }
    jp.time.textContent = text;
  }

  // ---- the file list: one row per file, drawn only where it is in view ----
  // A row's model: its name, state and what the job said of the file; the
  // element of a row in view is brought up to date in place.
  function fileRow(name) {
    return { name, kind: 'wait', state: '等待', reason: '', detail: '', note: '', checks: null, open: false };
  }

  function rowEl(i) {
    const li = h('li');
    li.appendChild(h('span', 'jf-name'));
    li.appendChild(h('span', 'jf-state'));
    freshRow(i, li);
    return li;
  }

  function freshRow(i, li) {
    const row = job.rows[i];
    li.className = 'jf ' + row.kind;
    li.setAttribute('aria-posinset', String(i + 1));
    li.setAttribute('aria-setsize', String(job.rows.length));
    const [nameEl, stateEl] = li.children;
    nameEl.textContent = row.name;
    nameEl.title = row.name;
    stateEl.textContent = row.state;
    // The optional lines under the name, rebuilt (few rows are in view).
    while (li.children.length > 2) li.lastChild.remove();
    if (row.reason) {
      const reason = h('div', 'jf-reason', row.reason);
      if (row.detail) reason.title = row.detail;
      li.appendChild(reason);
      if (row.detail) {
        // The tool's own words, one click away.
        const more = h('button', 'jf-more', row.open ? '收起' : '详情');
        more.type = 'button';
        more.setAttribute('aria-expanded', row.open ? 'true' : 'false');
        more.setAttribute('aria-label', (row.open ? '收起' : '详情') + '：' + row.name);
        more.addEventListener('click', () => {
          row.open = !row.open;
          jobList.update(i);
          const again = jp.list.querySelector('.jf[aria-posinset="' + (i + 1) + '"] .jf-more');
          if (again) again.focus({ preventScroll: true });
        });
        li.appendChild(more);
        if (row.open) li.appendChild(h('div', 'jf-detail', row.detail));
      }
    }
    if (row.note) li.appendChild(h('div', 'jf-note', row.note));
    const verdict = checksText(row.checks);
    if (verdict) {
      const v = h('div', 'jf-verdict' + (checksMatched(row.checks) ? ' matched' : ''), verdict);
      v.title = verdict;
      li.appendChild(v);
    }
  }

  const jobList = virtualList(jp.list, { rowEl, fresh: freshRow, guess: 25, spacerTag: 'li' });

  function setRowState(row, kind, text, reason, detail) {
    row.kind = kind;
    row.state = text;
    row.reason = reason || '';
    row.detail = reason ? String(detail || '') : '';
  }

  function setFileRows(names) {
    job.rows = names.map((n) => fileRow(n));
    jobList.reset(job.rows.length);
  }

  // ---- what the check after each copy found (verify on) ----
  const VERDICT = { whole: '整段重复', segment: '片段', none: '无匹配' };
  const checksMatched = (checks) => (checks || []).some((c) => c.source === 'whole' || c.sibling_whole);

  function ssimText(checks) {
    const v = checks.map((c) => c.ssim).filter((x) => typeof x === 'number');
    if (!v.length) return '';
    const lo = Math.min(...v), hi = Math.max(...v);
    return 'SSIM ' + (lo === hi ? lo.toFixed(3) : lo.toFixed(3) + '–' + hi.toFixed(3));
  }

  // "查重: 整段重复 · SSIM 0.912" for one copy; counted by verdict for several.
  function checksText(checks) {
    if (!Array.isArray(checks) || !checks.length) return '';
    const parts = [];
    if (checks.length === 1) {
      parts.push(String(checks[0].text || VERDICT[checks[0].source] || ''));
    } else {
      for (const k of ['whole', 'segment', 'none']) {
        const n = checks.filter((c) => c.source === k).length;
        if (n) parts.push(VERDICT[k] + ' ' + n + ' 份');
      }
    }
    const siblings = checks.filter((c) => c.sibling_whole).length;
    if (siblings) parts.push(checks.length === 1 ? '与同批副本整段重复' : '与同批副本整段重复 ' + siblings + ' 份');
    const ssim = ssimText(checks);
    if (ssim) parts.push(ssim);
    const sound = checks.filter((c) => c.same_sound).length;
    if (sound) parts.push(checks.length === 1 ? '同源音频' : '同源音频 ' + sound + ' 份');
    return '查重: ' + parts.join(' · ');
  }

  // No job to show (a task page whose task has not run yet).
  function clearJobView() {
    job.active = false;
    job.startedAt = 0;
    clearInterval(job.timer);
    jp.panel.hidden = true;
    jp.top.hidden = true;
    el.bar.classList.remove('ended-ok', 'ended-partial', 'ended-bad', 'ended-cancel');
  }

  // A new attempt: the last job's end summary gives way to what is said now.
  function hideSummary() {
    jp.summary.hidden = true;
  }

  // The names the job gave its files, in its order; rows keep their states.
  function setFileNames(names) {
    if (!names.length) return;
    if (job.rows.length !== names.length) setFileRows(names);
    else {
      names.forEach((n, i) => { job.rows[i].name = n; });
      jobList.updateAll();
    }
  }

  // elapsedMs: how long the job has run already (a page that joins a running job).
  function resetJobPanel(names, elapsedMs) {
    job.active = true;
    job.startedAt = Date.now() - (Number(elapsedMs) || 0);
    job.endedAt = 0;
    job.percent = 0;
    jp.summary.hidden = true;
    jp.summary.textContent = '';
    setFileRows(names || []);
    jp.panel.hidden = false;
    updateJobTime();
    clearInterval(job.timer);
    job.timer = setInterval(updateJobTime, 1000);
    jp.top.hidden = false;
    jp.topFill.style.width = '0%';
    jp.topText.textContent = '0%';
    el.bar.classList.remove('ended-ok', 'ended-partial', 'ended-bad', 'ended-cancel');
  }

  // The counter line: which file, and which step of it.
  function progressLine(p) {
    const base = '素材 ' + p.file_index + '/' + p.file_total;
    const name = p.file_name ? ' · ' + p.file_name : '';
    if (p.stage === STAGE_PROBING) return base + ' · 探测中' + name;
    return base + ' · 第 ' + p.copy_index + '/' + p.copy_total + ' 份' + name;
  }

  function fileOutcome(p) {
    const ok = Number(p.file_success) || 0;
    const bad = Number(p.file_failed) || 0;
    const m = Number(p.copy_total) || 1;
    if (ok + bad < m) return null;
    if (bad === 0) return ['ok', m > 1 ? '完成 ' + ok + ' 份' : '完成', ''];
    if (ok === 0) return ['fail', '失败', String(p.file_error || '')];
    return ['partial', '完成 ' + ok + ' 份 · 失败 ' + bad + ' 份', String(p.file_error || '')];
  }

  function jobPanelProgress(p) {
    const total = Number(p.file_total) || 0;
    if (!total) return;
    if (!job.active) resetJobPanel([]);
    if (job.rows.length !== total) setFileRows(Array.from({ length: total }, (_, i) => '素材 ' + (i + 1)));
    job.copyTotal = Number(p.copy_total) || 1;
    const i = Number(p.file_index) || 0;
    if (i < 1 || i > total) return;
    const row = job.rows[i - 1];
    if (p.file_name) row.name = String(p.file_name);
    const done = fileOutcome(p);
    if (done) setRowState(row, done[0], done[1], done[2], p.file_detail);
    else if (p.stage === STAGE_CANCELLED) setRowState(row, 'cancel', '已取消');
    else if (p.stage === STAGE_PROBING) setRowState(row, 'busy', '探测中');
    else if (p.stage === STAGE_ENCODING) setRowState(row, 'busy', '第 ' + p.copy_index + '/' + p.copy_total + ' 份');
    // What the job does differently with the file, and what its check found.
    row.note = String(p.file_note || '');
    row.checks = Array.isArray(p.file_checks) && p.file_checks.length ? p.file_checks : row.checks;
    if (p.stage === STAGE_PROBING) row.checks = null;
    jobList.update(i - 1);
    if (row.kind === 'busy') jobList.showRow(i - 1);
  }

  function jobPanelDone(d, outcome) {
    if (!job.active) resetJobPanel([]);
    job.active = false;
    // The program's own measure, so that every page gives the same time.
    job.endedAt = d.elapsed_ms !== undefined ? job.startedAt + Number(d.elapsed_ms) : Date.now();
    clearInterval(job.timer);
    updateJobTime();
    jp.top.hidden = true;
    for (const r of job.rows) {
      if (r.kind === 'wait' || r.kind === 'busy') setRowState(r, 'skip', d.cancelled ? '未处理' : '未完成');
    }
    jobList.updateAll();
    if (!job.rows.length) jp.panel.querySelector('.job-head').hidden = true;
    else jp.panel.querySelector('.job-head').hidden = false;
    const success = Number(d.success) || 0;
    const failed = Number(d.failed) || 0;
    const titles = {
      ok: '全部完成', partial: '部分失败', bad: '全部失败', stopped: '任务未执行', cancel: '任务已取消', empty: '没有生成成品',
    };
    jp.summary.textContent = '';
    jp.summary.className = 'job-summary ' + outcome;
    const head = h('div', 'js-head');
    head.appendChild(h('span', 'js-title', titles[outcome] || ''));
    const facts = [];
    if (outcome !== 'stopped') facts.push('成功 ' + success + ' 份', '失败 ' + failed + ' 份');
    if (job.rows.length) facts.push('共 ' + job.rows.length + ' 个素材');
    facts.push('用时 ' + fmtDuration(job.endedAt - job.startedAt));
    head.appendChild(h('span', 'js-facts', facts.join(' · ')));
    jp.summary.appendChild(head);
    const why = {
      stopped: String(d.reason || ''),
      bad: '每一份都失败了，原因见下方列表，完整输出在「运行日志」。',
      partial: '失败的素材和原因见下方列表，完整输出在「运行日志」。',
      cancel: '已生成的成品保留在成品目录里；未处理的素材可以稍后重新开始。',
      empty: '任务结束了，但没有写出任何成品。请查看「运行日志」。',
    }[outcome];
    if (why) jp.summary.appendChild(h('div', 'js-reason', why));
    const matched = verifyLine(d.verify);
    const tb = h('div', 'js-actions');
    if (matched) {
      jp.summary.appendChild(matched);
      // Whole matches are what the per-copy diversity removes: one click turns it on for the next job.
      const v = d.verify;
      if ((Number(v.whole_to_source) || 0) + (Number(v.whole_to_sibling) || 0) > 0 && !store.get().fission.diversity) {
        const fix = h('button', 'btn sm primary', '下次任务开启逐份差异化');
        fix.type = 'button';
        fix.addEventListener('click', () => turnOnDiversity(fix));
        tb.appendChild(fix);
      }
    }
    if (success > 0) {
      const open = h('button', 'btn sm ghost', '打开成品目录');
      open.type = 'button';
      open.addEventListener('click', openOutputFolder);
      tb.appendChild(open);
    }
    const log = h('button', 'btn sm ghost', '查看运行日志');
    log.type = 'button';
    log.addEventListener('click', () => goto('log'));
    tb.appendChild(log);
    jp.summary.appendChild(tb);
    jp.summary.hidden = false;
    jp.panel.hidden = false;
  }

  // "查重: 检查 6 份 · 2 份仍与素材整段重复 …", or null when nothing was checked.
  function verifyLine(v) {
    if (!v || !(Number(v.checked) > 0)) return null;
    const whole = Number(v.whole_to_source) || 0, siblings = Number(v.whole_to_sibling) || 0;
    const sound = Number(v.same_sound) || 0;
    const parts = ['查重: 检查 ' + v.checked + ' 份'];
    if (whole) parts.push(whole + ' 份仍与素材整段重复');
    if (siblings) parts.push(siblings + ' 份与同批副本整段重复');
    if (sound) parts.push(sound + ' 份同源音频');
    if (!whole && !siblings && !sound) parts.push('均无整段重复');
    return h('div', 'js-verify' + (whole || siblings || sound ? ' matched' : ''), parts.join(' · '));
  }

  function turnOnDiversity(button) {
    store.set({ fission: { diversity: true }, preset: null });
    button.disabled = true;
    button.textContent = '已开启逐份差异化（下次任务生效）';
    if (store.get().page === 'fission') rebuildKeepingScroll(() => renderPage('fission'));
  }

  async function openOutputFolder() {
    if (!store.get().dstDir) { pushLog('err', '尚未设置成品目录'); showNotice('err', '尚未设置成品目录'); return; }
    try {
      await bridge.openPath(store.get().dstDir);
    } catch (e) {
      pushLog('err', '打开目录失败: ' + errText(e));
      showNotice('err', '打开目录失败: ' + errText(e));
    }
  }

  Z.jobpanel = {
    STAGE_CANCELLED, buildJobPanel, resetJobPanel, setFileNames, hideSummary, clearJobView, panelPercent, progressLine, jobPanelProgress,
    jobPanelDone,
  };
})(window.ZMPage = window.ZMPage || {});

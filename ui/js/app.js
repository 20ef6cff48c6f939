// The page: frame, navigation, action bar, run log, option forms and the
// information pages. It reaches the program only through the bridge object
// that the shell injects (window.ZMBridge); it does not know which shell that is.
//
// Everything that comes from the program (file names, log lines, error texts,
// environment facts) is set as text content, never parsed as markup.
(function () {
  'use strict';

  const ZM = window.ZM;
  const STORE_KEY = 'zm-fissora-v2';
  const LOG_CAP = 3000;
  const TASK_PAGES = ['fission', 'toPortrait', 'toLandscape'];
  const PAGE_META = {
    fission: '视频裂变 · 批量去重',
    toPortrait: '横屏转竖屏',
    toLandscape: '竖屏转横屏',
    quality: '输出质量设置',
    help: '使用帮助',
    log: '运行日志',
    env: '环境检测',
    account: '用户中心',
  };
  const START_LABELS = { fission: '开始裂变', toPortrait: '开始转竖屏', toLandscape: '开始转横屏' };
  const TIERS = ZM.TIERS;

  // ---- the bridge ----------------------------------------------------------

  const missingBridge = () => Promise.reject('未连接到程序');
  const bridge = window.ZMBridge || {
    invoke: missingBridge, listen: missingBridge, pickFolder: missingBridge, openPath: missingBridge,
  };
  const errText = (e) => (typeof e === 'string' ? e : (e && e.message) || String(e));

  // ---- state ---------------------------------------------------------------

  const clone = (v) => JSON.parse(JSON.stringify(v));
  const state = {
    page: 'fission',
    lastTask: 'fission',
    srcDir: '',
    dstDir: '',
    fissionCount: ZM.defaults.fissionCount,
    fission: clone(ZM.defaults.fission),
    quality: clone(ZM.defaults.quality),
    convert: clone(ZM.defaults.convert),
    preset: 'standard',
    running: false,
  };
  let logLines = [];
  let unseenLog = 0;
  let logView = null;        // the line container while the log page is shown
  let renderSeq = 0;         // bumps on every page build; late answers compare it

  const $ = (id) => document.getElementById(id);
  const el = {
    content: $('content'), pageSub: $('pageSub'), sidebar: $('sidebar'),
    statusDot: $('statusDot'), statusText: $('statusText'), envDot: $('envDot'), envText: $('envText'),
    bar: $('globalActionbar'), srcDir: $('srcDir'), dstDir: $('dstDir'), pickSrc: $('pickSrc'), pickDst: $('pickDst'),
    start: $('start'), cancel: $('cancel'), barFill: $('barFill'), percent: $('percent'), counter: $('counter'),
    badge: $('logBadge'), app: $('app'), siteLink: $('siteLink'),
  };

  // ---- page-building helpers ----------------------------------------------

  function h(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  function pageHead(title, desc) {
    const head = h('div', 'page-head');
    head.appendChild(h('h2', '', title));
    if (desc) head.appendChild(h('p', '', desc));
    return head;
  }

  function card(title, desc) {
    const c = h('section', 'card');
    if (title) {
      const head = h('div', 'card-head');
      const titles = h('div', 'card-titles');
      titles.appendChild(h('div', 'card-title', title));
      if (desc) titles.appendChild(h('div', 'card-desc', desc));
      head.appendChild(titles);
      c.appendChild(head);
      c.head = head;
    }
    return c;
  }

  function field(label, control, hint) {
    const row = h('div', 'form-row');
    if (label) row.appendChild(h('label', 'form-label', label));
    row.appendChild(control);
    if (hint) row.appendChild(h('div', 'form-hint', hint));
    return row;
  }

  function selectBox(options, value, onChange) {
    const s = h('select', 'select');
    for (const [v, label] of options) {
      const o = h('option', '', label);
      o.value = String(v);
      s.appendChild(o);
    }
    s.value = String(value);
    s.addEventListener('change', () => onChange(s.value));
    return s;
  }

  function segGroup(items, activeId, onPick) {
    const row = h('div', 'seg');
    for (const it of items) {
      const b = h('button', 'seg-item' + (it.id === activeId ? ' active' : ''));
      b.type = 'button';
      b.appendChild(h('div', 'seg-name', it.name));
      if (it.desc) b.appendChild(h('div', 'seg-desc', it.desc));
      b.addEventListener('click', () => onPick(it.id));
      row.appendChild(b);
    }
    return row;
  }

  // rows: [key, value, monospace?]
  function kvList(rows) {
    const list = h('div', 'kv');
    for (const [k, v, mono] of rows) {
      const row = h('div', 'kv-row');
      row.appendChild(h('div', 'kv-k', k));
      row.appendChild(h('div', 'kv-v' + (mono ? ' mono' : ''), v));
      list.appendChild(row);
    }
    return list;
  }

  function statBox(num, label, kind) {
    const s = h('div', 'stat' + (kind ? ' ' + kind : ''));
    s.appendChild(h('div', 'stat-num', num));
    s.appendChild(h('div', 'stat-label', label));
    return s;
  }

  function fmtTime(seconds) {
    if (!seconds) return '—';
    const d = new Date(Number(seconds) * 1000);
    if (isNaN(d.getTime())) return '—';
    const p = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
  }

  function checkBox(checked, onToggle) {
    const b = h('button', 'check' + (checked ? ' checked' : ''));
    b.type = 'button';
    b.setAttribute('role', 'checkbox');
    b.setAttribute('aria-checked', checked ? 'true' : 'false');
    b.addEventListener('click', (ev) => { ev.stopPropagation(); onToggle(); });
    return b;
  }

  function setChecked(box, on) {
    box.classList.toggle('checked', on);
    box.setAttribute('aria-checked', on ? 'true' : 'false');
  }

  function toggleSwitch(on, onChange) {
    const wrap = h('label', 'switch');
    const input = h('input');
    input.type = 'checkbox';
    input.checked = !!on;
    input.addEventListener('change', () => onChange(input.checked));
    wrap.appendChild(input);
    wrap.appendChild(h('span', 'knob'));
    return wrap;
  }

  function toolbar() { return h('div', 'toolbar'); }

  function miniButton(text, onClick) {
    const b = h('button', 'btn mini', text);
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }

  function note(parts) {
    const n = h('div', 'note');
    appendRich(n, parts);
    return n;
  }

  // parts: text, or [text, true] for a bold piece (fixed texts only).
  function appendRich(parent, parts) {
    for (const p of parts) {
      if (Array.isArray(p)) parent.appendChild(h('b', '', p[0]));
      else parent.appendChild(document.createTextNode(p));
    }
  }

  function dotLines(rows) {
    const list = h('ul', 'dot-list');
    for (const parts of rows) {
      const li = h('li');
      appendRich(li, parts);
      list.appendChild(li);
    }
    return list;
  }

  // ---- stored settings -----------------------------------------------------

  function loadState() {
    let raw = null;
    try { raw = window.localStorage.getItem(STORE_KEY); } catch (e) { raw = null; }
    if (!raw) return;
    let s;
    try { s = JSON.parse(raw); } catch (e) { return; }
    if (!s || typeof s !== 'object') return;
    for (const k of ['srcDir', 'dstDir', 'fissionCount', 'preset', 'lastTask']) {
      if (s[k]) state[k] = s[k];
    }
    if (s.fission && typeof s.fission === 'object') state.fission = Object.assign(clone(ZM.defaults.fission), s.fission);
    if (s.quality && typeof s.quality === 'object') state.quality = Object.assign(clone(ZM.defaults.quality), s.quality);
    if (s.convert && typeof s.convert === 'object') {
      for (const dir of ['toPortrait', 'toLandscape']) {
        if (s.convert[dir] && typeof s.convert[dir] === 'object') {
          state.convert[dir] = Object.assign(clone(ZM.defaults.convert[dir]), s.convert[dir]);
        }
      }
    }
    if (!TASK_PAGES.includes(state.lastTask)) state.lastTask = 'fission';
    const texts = (v) => (Array.isArray(v) ? v.filter((d) => typeof d === 'string' && d).slice(0, RECENT_CAP) : []);
    recent.src = texts(s.recentSrc);
    recent.dst = texts(s.recentDst);
  }

  function saveState() {
    const s = {
      srcDir: state.srcDir, dstDir: state.dstDir, fissionCount: state.fissionCount,
      fission: state.fission, quality: state.quality, convert: state.convert,
      preset: state.preset, lastTask: state.lastTask,
      recentSrc: recent.src, recentDst: recent.dst,
    };
    try { window.localStorage.setItem(STORE_KEY, JSON.stringify(s)); } catch (e) { /* the page goes on from memory */ }
  }

  function setDirs(src, dst) {
    const srcChanged = state.srcDir !== (src || '');
    state.srcDir = src || '';
    state.dstDir = dst || '';
    el.srcDir.value = state.srcDir;
    el.dstDir.value = state.dstDir;
    rememberDir('src', state.srcDir);
    rememberDir('dst', state.dstDir);
    saveState();
    if (srcChanged) updateSourceCount();
  }

  // ---- status, running state, encoder chip --------------------------------

  function setDot(dot, kind) {
    dot.className = 'dot' + (kind ? ' ' + kind : '');
  }

  function setStatus(kind, text) {
    setDot(el.statusDot, kind);
    el.statusText.textContent = text;
  }

  function currentTask() {
    if (TASK_PAGES.includes(state.page)) return state.page;
    return state.lastTask || 'fission';
  }

  function updateStartLabel() {
    if (state.running) return;
    el.start.textContent = START_LABELS[currentTask()] || START_LABELS.fission;
  }

  function setRunning(on) {
    state.running = on;
    el.start.disabled = on;
    el.cancel.disabled = !on;
    if (on) {
      el.start.textContent = '处理中…';
      setStatus('busy', '任务运行中');
    } else {
      updateStartLabel();
    }
  }

  async function encoderCheck() {
    setDot(el.envDot, 'busy');
    el.envText.textContent = '正在检测编码器…';
    try {
      const enc = await bridge.invoke('detect_encoder', {});
      const soft = enc === 'libx264';
      setDot(el.envDot, soft ? '' : 'on');
      el.envText.textContent = '显卡加速：' + (soft ? '不可用' : '可用');
    } catch (e) {
      setDot(el.envDot, 'err');
      el.envText.textContent = '编码器检测失败';
      pushLog('err', '编码器检测失败: ' + errText(e));
    }
  }

  // ---- run log -------------------------------------------------------------

  function updateBadge() {
    if (unseenLog <= 0) {
      el.badge.hidden = true;
      el.badge.textContent = '';
    } else {
      el.badge.hidden = false;
      el.badge.textContent = unseenLog > 99 ? '99+' : String(unseenLog);
    }
  }

  let scrollPending = false;
  function scrollLogSoon() {
    if (scrollPending) return;
    scrollPending = true;
    requestAnimationFrame(() => {
      scrollPending = false;
      if (logView) logView.scrollTop = logView.scrollHeight;
    });
  }

  function logLineEl(entry) {
    return h('div', 'log-line ' + (entry.kind || 'info'), entry.text);
  }

  // Within a batch of events from the window (bridge.onBatch), the log keeps
  // appending rows but trims its list and updates the badge once at the end.
  let inBatch = false;
  if (bridge.onBatch) {
    bridge.onBatch(() => { inBatch = true; }, () => {
      inBatch = false;
      if (logLines.length > LOG_CAP) logLines.splice(0, logLines.length - LOG_CAP);
      updateBadge();
    });
  }

  function pushLog(kind, text) {
    const entry = { kind: kind ? String(kind) : 'info', text: text === undefined || text === null ? '' : String(text) };
    logLines.push(entry);
    if (!inBatch && logLines.length > LOG_CAP) logLines.splice(0, logLines.length - LOG_CAP);
    if (state.page === 'log' && logView) {
      const first = logView.firstChild;
      if (first && first.classList.contains('log-empty')) logView.textContent = '';
      logView.appendChild(logLineEl(entry));
      while (logView.childElementCount > LOG_CAP) logView.removeChild(logView.firstChild);
      scrollLogSoon();
    } else {
      unseenLog += 1;
      if (!inBatch) updateBadge();
    }
  }

  // ---- the moving action bar ----------------------------------------------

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

  // A rebuild that the person triggered on the page itself keeps the place
  // they were looking at.
  function rebuildKeepingScroll(render) {
    const top = el.content.scrollTop;
    render();
    el.content.scrollTop = top;
  }

  function clearContent() {
    renderSeq += 1;
    logView = null;
    el.content.textContent = '';
    el.content.className = 'content';
    el.content.scrollTop = 0;
  }

  // ---- navigation ----------------------------------------------------------

  function goto(id) {
    state.page = id;
    if (TASK_PAGES.includes(id)) state.lastTask = id;
    for (const b of el.sidebar.querySelectorAll('.nav-btn')) b.classList.toggle('active', b.dataset.page === id);
    saveState();
    renderPage(id);
  }

  function renderPage(id) {
    if (!TASK_PAGES.includes(id)) barToFoot(false);
    el.pageSub.textContent = Object.prototype.hasOwnProperty.call(PAGE_META, id) ? PAGE_META[id] : '';
    switch (id) {
      case 'fission': renderFission(); break;
      case 'toPortrait': renderConvert('toPortrait'); break;
      case 'toLandscape': renderConvert('toLandscape'); break;
      case 'quality': renderQuality(); break;
      case 'help': renderHelp(); break;
      case 'log': renderLog(); break;
      case 'env': renderEnv(); break;
      case 'account': renderAccount(); break;
      default: renderFission(); break;
    }
    updateStartLabel();
  }

  // ---- hideWhen ------------------------------------------------------------

  function ruleHolds(rule, values) {
    if (!rule) return false;
    if (Array.isArray(rule)) return rule.some((r) => ruleHolds(r, values));
    const v = values[rule.key];
    if ('is' in rule) return v === rule.is;
    if ('not' in rule) return v !== rule.not;
    return false;
  }

  const ruleKeys = (rule) => (!rule ? [] : Array.isArray(rule) ? rule.map((r) => r.key) : [rule.key]);

  // ---- parameter controls --------------------------------------------------

  const asStored = (text) => (/^-?\d+(\.\d+)?$/.test(text) ? Number(text) : text);
  const fmtNum = (v, digits) => Number(v).toFixed(digits || 0);

  // Builds the control of one parameter or field. `values` is the record it
  // writes into; `onChange(kind)` runs after every write ('live' while a slider
  // moves, 'commit' for switches and lists, which may change hideWhen results).
  function paramControl(p, values, onChange, opts) {
    const wrap = h('div', 'param' + (p.type === 'switch' ? ' param-switch' : ''));
    const cur = values[p.key] !== undefined ? values[p.key] : p.def;
    if (p.type === 'range') {
      const cap = h('div', 'param-cap');
      const valText = () => (opts && opts.plainValue ? String(values[p.key]) : fmtNum(values[p.key], p.digits) + (p.unit || ''));
      cap.appendChild(h('span', 'param-label', p.label));
      const val = h('span', 'param-val');
      cap.appendChild(val);
      const input = h('input', 'slider');
      input.type = 'range';
      input.min = p.min; input.max = p.max; input.step = p.step;
      input.value = cur;
      values[p.key] = values[p.key] !== undefined ? values[p.key] : p.def;
      val.textContent = valText();
      input.addEventListener('input', () => {
        values[p.key] = parseFloat(input.value);
        val.textContent = valText();
        onChange('live');
      });
      wrap.appendChild(cap);
      wrap.appendChild(input);
    } else if (p.type === 'switch') {
      wrap.appendChild(h('span', 'param-label', p.label));
      wrap.appendChild(toggleSwitch(!!cur, (on) => { values[p.key] = on; onChange('commit', p.key); }));
    } else if (p.type === 'select') {
      if (!(opts && opts.labelled)) wrap.appendChild(h('div', 'param-cap', p.label));
      wrap.appendChild(selectBox(p.options, cur, (v) => { values[p.key] = asStored(v); onChange('commit', p.key); }));
    } else if (p.type === 'color') {
      if (!(opts && opts.labelled)) wrap.appendChild(h('div', 'param-cap', p.label));
      const input = h('input', 'input color');
      input.type = 'color';
      input.value = /^#[0-9a-fA-F]{6}$/.test(String(cur)) ? cur : '#000000';
      // The picker alone shows only a swatch; the value is written beside it.
      const hex = h('span', 'color-hex', input.value.toUpperCase());
      input.addEventListener('input', () => {
        values[p.key] = input.value;
        hex.textContent = input.value.toUpperCase();
        onChange('live');
      });
      const line = h('div', 'color-line');
      line.appendChild(input);
      line.appendChild(hex);
      wrap.appendChild(line);
    } else if (p.type === 'number') {
      const input = h('input', 'input');
      input.type = 'number';
      if (p.min !== undefined) input.min = p.min;
      if (p.max !== undefined) input.max = p.max;
      input.value = cur;
      input.addEventListener('input', () => {
        const n = parseInt(input.value, 10);
        values[p.key] = isNaN(n) ? p.def : n;
        onChange('live');
      });
      wrap.appendChild(input);
    } else {
      const input = h('input', 'input');
      input.type = 'text';
      input.value = cur === undefined || cur === null ? '' : String(cur);
      input.addEventListener('input', () => { values[p.key] = input.value; onChange('live'); });
      wrap.appendChild(input);
    }
    return wrap;
  }

  // ---- fission page --------------------------------------------------------

  function clearPresetHighlight() {
    state.preset = null;
    for (const b of el.content.querySelectorAll('.preset.active')) b.classList.remove('active');
  }

  function applyPreset(p) {
    for (const k of Object.keys(ZM.defaults.fission)) {
      if (typeof ZM.defaults.fission[k] === 'boolean') state.fission[k] = false;
    }
    for (const k of p.on) state.fission[k] = true;
    state.preset = p.id;
    saveState();
    rebuildKeepingScroll(renderFission);
  }

  function setAllSwitches(on) {
    for (const k of Object.keys(state.fission)) {
      if (typeof state.fission[k] === 'boolean') state.fission[k] = on;
    }
    clearPresetHighlight();
    saveState();
    rebuildKeepingScroll(renderFission);
  }

  function countEnabled() {
    let n = 0;
    for (const g of ZM.FISSION_GROUPS) for (const it of g.items) if (state.fission[it.key] === true) n += 1;
    return n;
  }

  function countHint(n) {
    return n === 1 ? '每个素材生成 1 份，文件名保持不变。'
      : '每个素材生成 ' + n + ' 份，第 2 份起文件名加 _2、_3…，每份参数随机不同。';
  }

  function renderFission() {
    takeBar();
    clearContent();
    const page = el.content;
    page.appendChild(pageHead('视频裂变 · 去重设置',
      '逐项勾选要施加的处理。勾得越多、参数差异越大，去重效果越强，但画质损失与处理耗时也相应增加。'));
    placeBarInPage(page);

    const pc = card('快速预设', '一键套用常用组合，套用后仍可逐项微调');
    const presets = h('div', 'presets');
    for (const p of ZM.PRESETS) {
      const b = h('button', 'preset' + (p.id === state.preset ? ' active' : ''));
      b.type = 'button';
      b.dataset.preset = p.id;
      b.appendChild(h('div', 'preset-name', p.name));
      b.appendChild(h('div', 'preset-desc', p.desc));
      b.addEventListener('click', () => applyPreset(p));
      presets.appendChild(b);
    }
    pc.appendChild(presets);
    const tb = toolbar();
    tb.appendChild(miniButton('全选所有项', () => setAllSwitches(true)));
    tb.appendChild(miniButton('全部取消', () => setAllSwitches(false)));
    tb.appendChild(h('span', 'toolbar-text', '当前已启用 ' + countEnabled() + ' 项'));
    pc.appendChild(tb);
    page.appendChild(pc);

    const cc = card('裂变份数', '同一个素材重复制作几轮，每轮参数独立随机');
    const countRow = h('div', 'count-row');
    const countInput = h('input', 'input count-input');
    countInput.type = 'number';
    countInput.min = 1; countInput.max = 99;
    countInput.value = state.fissionCount;
    countInput.id = 'fissionCount';
    const hint = h('span', 'form-hint count-hint', countHint(state.fissionCount));
    countInput.addEventListener('input', () => {
      const n = parseInt(countInput.value, 10);
      state.fissionCount = isNaN(n) ? 1 : Math.min(99, Math.max(1, n));
      saveState();
      hint.textContent = countHint(state.fissionCount);
    });
    countRow.appendChild(field('每素材生成份数', countInput));
    countRow.appendChild(hint);
    cc.appendChild(countRow);
    page.appendChild(cc);

    // Rows whose parameter boxes depend (through hideWhen) on another key.
    const rebuilders = {};
    const dependents = {};
    const refreshDependents = (key) => {
      for (const itemKey of dependents[key] || []) rebuilders[itemKey]();
    };

    for (const g of ZM.FISSION_GROUPS) {
      const gc = card(g.name, g.desc);
      gc.dataset.group = g.id;
      const allOn = g.items.every((it) => state.fission[it.key] === true);
      // A div, not a label: a label would hand its click to the box a second
      // time and the page would be rebuilt twice.
      const gs = h('div', 'group-switch');
      const gbox = checkBox(allOn, () => {
        const on = !gbox.classList.contains('checked');
        for (const it of g.items) state.fission[it.key] = on;
        clearPresetHighlight();
        saveState();
        rebuildKeepingScroll(renderFission);
      });
      gs.appendChild(gbox);
      gs.appendChild(h('span', '', '整组启用'));
      gs.addEventListener('click', (ev) => { if (ev.target !== gbox) gbox.click(); });
      gc.head.appendChild(gs);

      for (const it of g.items) {
        const row = h('div', 'opt');
        row.dataset.key = it.key;
        const box = checkBox(state.fission[it.key] === true, () => toggle());
        const body = h('div', 'opt-body');
        const top = h('div', 'opt-top');
        const label = h('span', 'opt-label', it.label);
        label.addEventListener('click', () => toggle());
        top.appendChild(label);
        if (it.badge) top.appendChild(h('span', 'opt-badge', it.badge));
        body.appendChild(top);
        body.appendChild(h('div', 'opt-desc', it.desc));
        const params = h('div', 'params');
        body.appendChild(params);
        row.appendChild(box);
        row.appendChild(body);

        const buildParams = () => {
          params.textContent = '';
          const on = state.fission[it.key] === true;
          row.classList.toggle('on', on);
          let shown = 0;
          for (const p of it.params || []) {
            if (ruleHolds(p.hideWhen, state.fission)) continue;
            params.appendChild(paramControl(p, state.fission, (kind, key) => {
              clearPresetHighlight();
              saveState();
              if (kind === 'commit') { buildParams(); refreshDependents(key); }
            }));
            shown += 1;
          }
          params.hidden = !(on && shown > 0);
        };
        rebuilders[it.key] = buildParams;
        for (const p of it.params || []) {
          for (const k of ruleKeys(p.hideWhen)) (dependents[k] = dependents[k] || []).push(it.key);
        }

        function toggle() {
          state.fission[it.key] = !(state.fission[it.key] === true);
          setChecked(box, state.fission[it.key]);
          clearPresetHighlight();
          saveState();
          buildParams();
          refreshDependents(it.key);
        }

        buildParams();
        gc.appendChild(row);
      }
      page.appendChild(gc);
    }
  }

  // ---- conversion pages ----------------------------------------------------

  function renderConvert(dir) {
    const v = state.convert[dir];
    takeBar();
    clearContent();
    const page = el.content;
    if (dir === 'toPortrait') {
      page.appendChild(pageHead('横屏转竖屏', '把横屏素材批量转成竖屏（适合抖音 / 视频号 / 小红书等竖版平台）'));
    } else {
      page.appendChild(pageHead('竖屏转横屏', '把竖屏素材批量转成横屏（适合 B 站 / YouTube / 横版展示位）'));
    }
    placeBarInPage(page);

    const mc = card('转换模式', '决定原画面如何适配到目标比例');
    mc.appendChild(segGroup(ZM.CONVERT_MODES, v.mode, (id) => { v.mode = id; saveState(); renderConvert(dir); }));
    page.appendChild(mc);

    const rc = card('目标比例与尺寸', '长边取所选档位，短边按比例计算，宽高自动取偶数');
    const grid = h('div', 'form-grid');
    grid.appendChild(field('画面比例', selectBox(ZM.ratioOptions(dir), v.ratio, (r) => {
      v.ratio = r; saveState(); renderConvert(dir);
    })));
    if (v.ratio === 'custom') {
      const ratioInput = (key, fallback) => {
        const input = h('input', 'input');
        input.type = 'number';
        input.min = 1; input.max = 100;
        input.value = v[key];
        input.addEventListener('input', () => {
          const n = parseInt(input.value, 10);
          v[key] = isNaN(n) || n === 0 ? fallback : n < 0 ? 1 : n;
          saveState();
        });
        return input;
      };
      grid.appendChild(field('自定义宽比', ratioInput('customRatioW', 9)));
      grid.appendChild(field('自定义高比', ratioInput('customRatioH', 16)));
    }
    rc.appendChild(grid);
    rc.appendChild(h('div', 'caption', '输出长边档位'));
    rc.appendChild(segGroup(TIERS, v.resolution, (id) => { v.resolution = id; saveState(); renderConvert(dir); }));
    page.appendChild(rc);

    if (v.mode === 'blur') {
      const bc = card('模糊背景参数', '背景由原画面放大裁切后模糊而成，观感自然');
      const p = { key: 'blurSigma', type: 'range', label: '模糊强度', min: 2, max: 60, step: 1, digits: 0, def: 20 };
      bc.appendChild(paramControl(p, v, () => saveState()));
      page.appendChild(bc);
    } else if (v.mode === 'color') {
      const cc = card('背景颜色', '画面之外的区域填充为所选颜色');
      const p = { key: 'bgColor', type: 'color', label: '背景色', def: '#000000' };
      cc.appendChild(paramControl(p, v, () => saveState()));
      page.appendChild(cc);
    }

    const nc = card('模式说明');
    nc.appendChild(dotLines(ZM.CONVERT_MODES.map((m) => [[m.name, true], m.note])));
    page.appendChild(nc);
  }

  // ---- output-quality page -------------------------------------------------

  function renderQuality() {
    clearContent();
    const page = el.content;
    page.appendChild(pageHead('输出质量',
      '控制最终成品的分辨率、编码器、码率与容器格式。这些设置对「视频裂变」与「横竖屏转换」同时生效。'));
    for (const g of ZM.QUALITY_FIELDS) {
      const c = card(g.group, g.desc);
      const grid = h('div', 'form-grid');
      for (const f of g.fields) {
        if (ruleHolds(f.hideWhen, state.quality)) continue;
        const control = paramControl(f, state.quality, (kind) => {
          saveState();
          if (kind === 'commit') renderQuality();
        }, { plainValue: true, labelled: true });
        const row = field(f.label, control);
        row.dataset.key = f.key;
        // A list whose labels are long sentences gets a wider cell, so that
        // the chosen one is not cut in the middle of a word.
        if (f.type === 'select' && (f.options || []).some((o) => String(o[1]).length > 20)) row.classList.add('wide');
        grid.appendChild(row);
      }
      c.appendChild(grid);
      page.appendChild(c);
    }
    const nc = card('说明');
    nc.appendChild(dotLines([
      [['只放大不缩小', true], '：源视频尺寸低于目标档位时会等比例放大，高于档位则保持原样，保证画面不变形。'],
      [['质量值（CRF/CQ）', true], '：数值越小画质越好、体积越大；23 是常用平衡点，18 接近无损。'],
      [['硬件编码器', true], '：速度快但同码率下体积略大于 CPU 编码，画质差距在小屏上基本不可见。'],
    ]));
    page.appendChild(nc);
  }

  // ---- log page ------------------------------------------------------------

  function renderLog() {
    clearContent();
    const page = el.content;
    page.classList.add('is-log');
    page.appendChild(pageHead('运行日志', '任务执行过程的完整输出，含编码器选择、逐份参数与 ffmpeg 告警。'));
    const tb = toolbar();
    tb.appendChild(miniButton('打开成品目录', async () => {
      if (!state.dstDir) { pushLog('err', '尚未设置成品目录'); return; }
      try {
        await bridge.openPath(state.dstDir);
      } catch (e) {
        pushLog('err', '打开目录失败: ' + errText(e));
      }
    }));
    tb.appendChild(miniButton('复制日志', () => copyLog()));
    tb.appendChild(miniButton('保存为文本', () => saveLogFile()));
    tb.appendChild(miniButton('清空日志', () => {
      logLines = [];
      unseenLog = 0;
      updateBadge();
      if (logView) {
        logView.textContent = '';
        logView.appendChild(h('div', 'log-empty', '日志已清空…'));
      }
    }));
    const logNote = h('span', 'toolbar-text', '');
    logNote.id = 'logNote';
    tb.appendChild(logNote);
    page.appendChild(tb);
    const view = h('div', 'log-view');
    view.id = 'logView';
    if (logLines.length === 0) {
      view.appendChild(h('div', 'log-empty', '日志将在这里实时输出…'));
    } else {
      const frag = document.createDocumentFragment();
      for (const entry of logLines) frag.appendChild(logLineEl(entry));
      view.appendChild(frag);
    }
    page.appendChild(view);
    logView = view;
    unseenLog = 0;
    updateBadge();
    scrollLogSoon();
  }

  function logAsText() {
    return logLines.map((e) => (e.kind === 'job' ? '\n' + e.text : e.text)).join('\n').replace(/^\n/, '') + '\n';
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

  function saveLogFile() {
    const d = new Date();
    const p = (n) => String(n).padStart(2, '0');
    const name = `fissora-log-${d.getFullYear()}${p(d.getMonth() + 1)}${p(d.getDate())}-${p(d.getHours())}${p(d.getMinutes())}.txt`;
    const url = URL.createObjectURL(new Blob([logAsText()], { type: 'text/plain;charset=utf-8' }));
    const a = h('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
    flashLogNote('已保存为 ' + name);
  }

  function flashLogNote(text) {
    const note = document.getElementById('logNote');
    if (note) note.textContent = text;
  }

  // ---- environment page ----------------------------------------------------

  async function renderEnv() {
    clearContent();
    const seq = renderSeq;
    const page = el.content;
    const head = () => pageHead('环境检测', '查看电脑显卡，以及是否可以用显卡加速处理视频。');
    page.appendChild(head());
    const wait = h('div', 'waiting', '正在查看…');
    page.appendChild(wait);
    let info;
    try {
      info = await bridge.invoke('get_env_info', {});
    } catch (e) {
      if (seq === renderSeq) wait.textContent = '查看失败，请稍后重试。';
      return;
    }
    if (seq !== renderSeq || state.page !== 'env') return;
    clearContent();
    page.appendChild(head());
    const tb = toolbar();
    tb.appendChild(miniButton('重新查看', () => renderEnv()));
    page.appendChild(tb);
    const c = card('电脑显卡');
    const gpus = Array.isArray(info && info.gpus) ? info.gpus : [];
    const names = gpus.map((g) => (g && typeof g.name === 'string' ? g.name : '')).filter((n) => n);
    c.appendChild(h('div', 'gpu-names', names.length ? names.join('、') : '没有找到显卡信息'));
    const best = info && typeof info.best_encoder === 'string' ? info.best_encoder : '';
    const encoders = Array.isArray(info && info.encoders) ? info.encoders : [];
    const canAccel = !!best && best !== 'libx264' && encoders.some((e) => e && e.id === best && e.available === true);
    c.appendChild(h('div', 'verdict ' + (canAccel ? 'ok' : 'warn'),
      canAccel ? '这台电脑可以用显卡加速处理视频。' : '这台电脑暂时不能用显卡加速处理视频。'));
    page.appendChild(c);
    renderEnvDetails(page, info || {});
  }

  // What a job will actually use: the tools with their versions (or the
  // installer when they are missing), each encoder's test, the filters, and
  // the watermark folder that jobs take images from.
  function renderEnvDetails(page, info) {
    const str = (v) => (typeof v === 'string' ? v : '');
    const ff = info.ffmpeg && typeof info.ffmpeg === 'object' ? info.ffmpeg : {};
    const fp = info.ffprobe && typeof info.ffprobe === 'object' ? info.ffprobe : {};
    const tc = card('FFmpeg 组件', '每个任务都用这里找到的 ffmpeg 与 ffprobe');
    tc.dataset.section = 'tools';
    if (ff.found === true) {
      tc.appendChild(kvList([
        ['ffmpeg', str(ff.path), true],
        ['ffmpeg 版本', str(ff.version) || '—'],
        ['ffprobe', fp.found === true ? str(fp.path) : '未找到', true],
        ['ffprobe 版本', str(fp.version) || '—'],
        ['组件目录', str(info.bin_dir) || '—', true],
      ]));
    } else {
      tc.appendChild(h('div', 'verdict bad', '没有找到 ffmpeg，任务无法运行。'));
      if (str(ff.path)) tc.appendChild(h('div', 'env-detail', str(ff.path)));
      tc.appendChild(installerBox());
    }
    page.appendChild(tc);

    const encoders = Array.isArray(info.encoders) ? info.encoders : [];
    const ec = card('编码器测试', '逐个试编码一小段画面，能用的硬件编码器优先');
    ec.dataset.section = 'encoders';
    if (!encoders.length) {
      ec.appendChild(h('div', 'env-detail', '没有测试（未找到 ffmpeg）。'));
    } else {
      const rows = encoders.map((e) => {
        const ok = e && e.available === true;
        const id = e && e.id ? String(e.id) : '';
        return [e && e.label ? String(e.label) : id, id + ' · ' + (ok ? '可用' : '不可用') + ' · ' + (Number(e && e.ms) || 0) + ' ms'];
      });
      const list = kvList(rows);
      list.querySelectorAll('.kv-v').forEach((v, i) => v.classList.add(encoders[i] && encoders[i].available ? 'ok' : 'muted'));
      ec.appendChild(list);
      ec.appendChild(h('div', 'env-detail', '任务在「自动」模式下使用：' + (str(info.best_encoder) || 'libx264')));
    }
    page.appendChild(ec);

    const filters = Array.isArray(info.filters) ? info.filters : [];
    const fc = card('滤镜', '任务用到的 FFmpeg 滤镜');
    fc.dataset.section = 'filters';
    if (!filters.length) {
      fc.appendChild(h('div', 'env-detail', '没有检查（未找到 ffmpeg）。'));
    } else {
      const grid = h('div', 'filter-grid');
      for (const f of filters) {
        const ok = f && f.available === true;
        const item = h('div', 'filter-item ' + (ok ? 'ok' : 'bad'));
        item.appendChild(h('span', 'filter-mark', ok ? '✓' : '✕'));
        item.appendChild(h('span', 'filter-name', f && f.name ? String(f.name) : ''));
        item.appendChild(h('span', 'filter-purpose', f && f.purpose ? String(f.purpose) : ''));
        grid.appendChild(item);
      }
      fc.appendChild(grid);
      const missing = filters.filter((f) => !(f && f.available === true)).length;
      if (missing) fc.appendChild(h('div', 'verdict warn', '有 ' + missing + ' 个滤镜不可用，用到它们的处理项会失败。'));
    }
    page.appendChild(fc);

    const wm = info.watermark_dir && typeof info.watermark_dir === 'object' ? info.watermark_dir : {};
    const count = Number(wm.count) || 0;
    const wc = card('水印图片', '开启「叠加图片水印」时每份随机取一张');
    wc.dataset.section = 'watermark';
    wc.appendChild(kvList([
      ['图片文件夹', str(wm.path) || '—', true],
      ['图片数量', wm.exists === true ? String(count) + ' 张' : '文件夹不存在'],
    ]));
    wc.appendChild(h('div', 'env-detail', count > 0
      ? '任务从这个文件夹取水印图片。'
      : '文件夹里没有图片：任务开始前会试着从图片服务器取图，取不到就停下并说明。也可以把 jpg / png 图片放进这个文件夹，或关闭水印。'));
    page.appendChild(wc);
  }

  // The component installer, started from the page; the page shows its step
  // and the bytes received (the package's size is not known beforehand), then
  // the new report or the installer's message.
  function installerBox() {
    const box = h('div', 'installer');
    const go = h('button', 'btn sm primary', '下载安装 FFmpeg 组件');
    go.type = 'button';
    const note = h('div', 'env-detail', '组件会安装到程序目录的 bin 文件夹；也可以在终端运行 fissora components install。');
    const bar = h('div', 'bar indeterminate');
    bar.appendChild(h('div', 'bar-fill'));
    bar.hidden = true;
    go.addEventListener('click', async () => {
      go.disabled = true;
      bar.hidden = false;
      note.className = 'env-detail';
      note.textContent = '正在下载并安装组件…（可以离开此页，安装会继续）';
      const seq = renderSeq;
      // The installer reports its step and the bytes received; the page asks twice a second.
      const poll = setInterval(async () => {
        let p;
        try { p = await bridge.invoke('install_progress', {}); } catch (e) { return; }
        if (seq !== renderSeq || !p || !p.running) return;
        const mb = Number(p.bytes) > 0 ? ' · 已下载 ' + (Number(p.bytes) / 1048576).toFixed(1) + ' MB' : '';
        note.textContent = String(p.step || '正在安装') + mb + '…';
      }, 500);
      try {
        await bridge.invoke('install_components', {});
      } catch (e) {
        clearInterval(poll);
        if (seq !== renderSeq) return;
        bar.hidden = true;
        go.disabled = false;
        note.className = 'env-detail bad';
        note.textContent = '安装失败: ' + errText(e);
        return;
      }
      clearInterval(poll);
      if (seq !== renderSeq) return;
      renderEnv();
      encoderCheck();
    });
    box.appendChild(go);
    box.appendChild(bar);
    box.appendChild(note);
    return box;
  }

  // ---- help page -----------------------------------------------------------

  function renderHelp() {
    clearContent();
    const page = el.content;
    page.appendChild(pageHead('使用帮助', '岚栖视频批量裂变工具 v1.3 · 功能说明与操作指引'));

    const c1 = card('快速开始', '三步完成一次批量处理');
    const steps = h('div', 'steps');
    for (const [n, title, text] of [
      ['1', '选择目录', '在当前功能顶部选择「素材目录」（含视频的文件夹，会递归扫描全部子目录）与「成品目录」（成品保存位置，保持原目录结构）。'],
      ['2', '配置处理', '在「视频裂变」页逐项勾选要去重的处理项（也可一键套用预设）；若只做横竖屏转换，切到对应页面选择转换模式即可。'],
      ['3', '开始处理', '点当前功能顶部的开始按钮。进度条、当前文件与运行日志实时刷新，随时可点「取消」中止。'],
    ]) {
      const s = h('div', 'step');
      s.appendChild(h('div', 'step-num', n));
      const body = h('div', 'step-body');
      body.appendChild(h('div', 'step-title', title));
      body.appendChild(h('div', 'step-text', text));
      s.appendChild(body);
      steps.appendChild(s);
    }
    c1.appendChild(steps);
    page.appendChild(c1);

    const c2 = card('视频裂变（去重）', '逐项勾选处理手段，勾得越多、参数差异越大，去重效果越强');
    c2.appendChild(dotLines([
      [['画面变换', true], '：统一分辨率 · 中心裁剪 · 缩放抖动 · 画面平移 · 随机旋转 · 水平/垂直镜像 · 边框填充'],
      [['色彩调整', true], '：亮度/对比度/饱和度 · 色相偏移 · 色温 · 伽马校正'],
      [['画质细节', true], '：锐化 · 轻微模糊 · 噪点颗粒 · 视频降噪 · 去色带'],
      [['风格与质感', true], '：暗角 · 黑白画面 · 怀旧色调'],
      [['时间轴', true], '：首尾裁剪 · 随机变速（音速同步）· 帧率调整'],
      [['图片水印', true], '：不透明度 · 尺寸 · 随机位置或固定四角/居中'],
      [['音频处理', true], '：音频重编码 · 码率随机 · 音量微调 · 音调微调 · 采样率调整 · 移除音轨'],
      [['编码与元数据', true], '：清除元数据 · 关键帧调整 · 快速起播'],
    ]));
    c2.appendChild(note(['「裂变份数」指同一素材重复制作几轮，每轮参数', ['独立随机', true], '。第 1 份保持原文件名，第 2 份起加 _2、_3…']));
    page.appendChild(c2);

    const c3 = card('横屏转竖屏 / 竖屏转横屏', '批量改变画面比例，五种模式可选');
    c3.appendChild(dotLines(ZM.CONVERT_MODES.map((m) => [[m.name, true], m.help])));
    const fixedRatios = (dir) => ZM.ratioOptions(dir).map(([id]) => id).filter((id) => id !== 'custom').join(' / ');
    c3.appendChild(note([`目标比例可选 ${fixedRatios('toPortrait')}（竖屏）或 ${fixedRatios('toLandscape')}（横屏），也可自定义。`]));
    page.appendChild(c3);

    const c4 = card('输出质量', '对「视频裂变」与「横竖屏转换」同时生效');
    c4.appendChild(dotLines([
      [['分辨率策略', true], '：不低于 1080P / 720P / 2K、保持原分辨率、自定义尺寸。', ['只放大不缩小', true], '，保证画面不变形。'],
      [['编码器', true], '：自动优先使用硬件加速（NVIDIA NVENC / AMD AMF / Intel QSV），否则回退 CPU 编码。'],
      [['码率控制', true], '：恒定质量（CRF/CQ，数值越小画质越好、体积越大）或固定码率。'],
      [['输出容器', true], '：与源文件一致，或统一为 MP4 / MKV。'],
    ]));
    page.appendChild(c4);

    const c5 = card('常见问题');
    c5.appendChild(dotLines([
      [['处理速度很慢？', true], '可以先减少同时开启的处理项，或关闭不需要的效果。'],
      [['输出目录会不会覆盖源文件？', true], '不会。但成品目录里已存在的同名文件会被覆盖，建议使用独立目录。'],
      [['能否只处理某个子目录？', true], '可以 —— 把「素材目录」直接指向该子目录即可。'],
      [['日志在哪里看？', true], '左侧「运行日志」页，可以查看每次任务的处理情况。'],
    ]));
    page.appendChild(c5);
  }

  // ---- account page --------------------------------------------------------

  async function renderAccount() {
    clearContent();
    const seq = renderSeq;
    const page = el.content;
    page.appendChild(pageHead('用户中心'));
    const wait = h('div', 'waiting', '正在读取…');
    page.appendChild(wait);
    let info;
    try {
      info = await bridge.invoke('get_account_info', {});
    } catch (e) {
      if (seq === renderSeq) wait.textContent = '读取失败: ' + errText(e);
      return;
    }
    if (seq !== renderSeq || state.page !== 'account') return;
    info = info || {};
    clearContent();
    page.appendChild(pageHead('用户中心'));
    const text = (v) => (v === undefined || v === null ? '' : String(v));
    const comp = info.components && typeof info.components === 'object' ? info.components : null;
    const sc = card('软件信息');
    sc.appendChild(kvList([
      ['产品名称', text(info.product)],
      ['软件版本', 'v' + text(info.version)],
      ['组件来源', comp && comp.source ? String(comp.source) : '—'],
      ['组件目录', comp && comp.binDir ? String(comp.binDir) : '—', true],
      ['官方网站', text(info.site)],
      ['数据目录', text(info.data_dir), true],
    ]));
    page.appendChild(sc);

    const st = info.stats && typeof info.stats === 'object' ? info.stats : {};
    const num = (v) => (typeof v === 'number' && isFinite(v) ? v : 0);
    const tiles = h('div', 'stats');
    tiles.appendChild(statBox(num(st.totalJobs), '累计任务次数'));
    tiles.appendChild(statBox(num(st.totalFiles), '累计素材文件'));
    tiles.appendChild(statBox(num(st.totalCopies), '累计产出视频', 'ok'));
    page.appendChild(tiles);

    const uc = card('使用统计');
    uc.appendChild(kvList([
      ['首次使用', fmtTime(st.firstRun)],
      ['最近运行', fmtTime(st.lastRun)],
      ['最近任务', st.lastMode ? String(st.lastMode) : '—'],
    ]));
    const tb = toolbar();
    tb.appendChild(miniButton('清空统计', async () => {
      try {
        await bridge.invoke('reset_stats', {});
      } catch (e) {
        pushLog('err', '清空统计失败: ' + errText(e));
        return;
      }
      if (state.page === 'account') renderAccount();
    }));
    uc.appendChild(tb);
    page.appendChild(uc);
  }

  // ---- job panel: notices, file list, timing, end summary -----------------
  //
  // Lives inside the action bar, so it travels with it between the task pages.
  // Everything here is drawn from the job events (and, before a start, from
  // job_preview); nothing reads the runner's own state.

  const STAGE_PROBING = '探测素材';
  const STAGE_ENCODING = '编码中';
  const STAGE_CANCELLED = '已取消';

  const jp = {
    notice: h('div', 'ab-notice'),
    panel: h('div', 'job-panel'),
    summary: h('div', 'job-summary'),
    time: h('span', 'job-time'),
    list: h('ol', 'job-files'),
    srcCount: h('span', 'ab-hint'),
    top: h('button', 'top-progress'),
    topFill: h('span', 'tp-fill'),
    topText: h('span', 'tp-text'),
  };
  // active: between this page's start (or the first event of a job started
  // elsewhere, another page of the same program) and its job:done.
  const job = { rows: [], startedAt: 0, endedAt: 0, percent: 0, timer: 0, copyTotal: 1, active: false };

  function buildJobPanel() {
    jp.notice.id = 'barNotice';
    jp.notice.hidden = true;
    jp.notice.setAttribute('role', 'status');
    jp.panel.id = 'jobPanel';
    jp.panel.hidden = true;
    jp.summary.id = 'jobSummary';
    jp.summary.hidden = true;
    jp.time.id = 'jobTime';
    jp.list.id = 'jobFiles';
    const head = h('div', 'job-head');
    head.appendChild(h('span', 'job-title', '本次任务的素材'));
    head.appendChild(jp.time);
    jp.panel.appendChild(jp.summary);
    jp.panel.appendChild(head);
    jp.panel.appendChild(jp.list);
    const progressRow = el.barFill.closest('.ab-progress');
    progressRow.after(jp.notice);
    jp.notice.after(jp.panel);
    jp.srcCount.id = 'srcCount';
    el.pickSrc.after(jp.srcCount);
    // An empty twin keeps both folder fields the same width.
    el.pickDst.after(h('span', 'ab-hint'));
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

  // kind: 'err', 'warn' or 'info'; actions: [label, handler, primary?]
  function showNotice(kind, text, actions) {
    jp.notice.textContent = '';
    jp.notice.className = 'ab-notice ' + kind;
    jp.notice.appendChild(h('span', 'notice-text', text));
    for (const [label, fn, primary] of actions || []) {
      const b = h('button', 'btn sm ' + (primary ? 'primary' : 'ghost'), label);
      b.type = 'button';
      b.addEventListener('click', fn);
      jp.notice.appendChild(b);
    }
    jp.notice.hidden = false;
  }

  function hideNotice() {
    jp.notice.hidden = true;
    jp.notice.textContent = '';
  }

  function fmtDuration(ms) {
    const total = Math.max(0, Math.round(ms / 1000));
    const hh = Math.floor(total / 3600);
    const mm = Math.floor((total % 3600) / 60);
    const ss = total % 60;
    const p = (n) => String(n).padStart(2, '0');
    return hh ? `${hh}:${p(mm)}:${p(ss)}` : `${mm}:${p(ss)}`;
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

  function fileRow(name) {
    const li = h('li', 'jf wait');
    const nameEl = h('span', 'jf-name', name);
    const stateEl = h('span', 'jf-state', '等待');
    const reasonEl = h('div', 'jf-reason');
    reasonEl.hidden = true;
    li.appendChild(nameEl);
    li.appendChild(stateEl);
    li.appendChild(reasonEl);
    return { li, nameEl, stateEl, reasonEl, kind: 'wait' };
  }

  function setRowState(row, kind, text, reason) {
    row.kind = kind;
    row.li.className = 'jf ' + kind;
    row.stateEl.textContent = text;
    row.reasonEl.textContent = reason || '';
    row.reasonEl.hidden = !reason;
  }

  function setFileRows(names) {
    jp.list.textContent = '';
    job.rows = names.map((n) => fileRow(n));
    for (const r of job.rows) jp.list.appendChild(r.li);
  }

  function resetJobPanel(names) {
    job.active = true;
    job.startedAt = Date.now();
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

  function keepRowInView(row) {
    const list = jp.list;
    const top = row.li.offsetTop;
    if (top < list.scrollTop || top + row.li.offsetHeight > list.scrollTop + list.clientHeight) {
      list.scrollTop = Math.max(0, top - list.clientHeight / 2);
    }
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
    if (p.file_name) row.nameEl.textContent = String(p.file_name);
    const done = fileOutcome(p);
    if (done) setRowState(row, done[0], done[1], done[2]);
    else if (p.stage === STAGE_CANCELLED) setRowState(row, 'cancel', '已取消');
    else if (p.stage === STAGE_PROBING) setRowState(row, 'busy', '探测中');
    else if (p.stage === STAGE_ENCODING) setRowState(row, 'busy', '第 ' + p.copy_index + '/' + p.copy_total + ' 份');
    // Rows before the current one that never reported an end were skipped by a cancel.
    if (row.kind === 'busy') keepRowInView(row);
  }

  function jobPanelDone(d, outcome) {
    if (!job.active) resetJobPanel([]);
    job.active = false;
    job.endedAt = Date.now();
    clearInterval(job.timer);
    updateJobTime();
    jp.top.hidden = true;
    for (const r of job.rows) {
      if (r.kind === 'wait' || r.kind === 'busy') setRowState(r, 'skip', d.cancelled ? '未处理' : '未完成');
    }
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
    const tb = h('div', 'js-actions');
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

  async function openOutputFolder() {
    if (!state.dstDir) { pushLog('err', '尚未设置成品目录'); showNotice('err', '尚未设置成品目录'); return; }
    try {
      await bridge.openPath(state.dstDir);
    } catch (e) {
      pushLog('err', '打开目录失败: ' + errText(e));
      showNotice('err', '打开目录失败: ' + errText(e));
    }
  }

  // After a source folder is chosen: how many videos the job would find there.
  let srcCountSeq = 0;
  async function updateSourceCount() {
    const seq = ++srcCountSeq;
    const dir = state.srcDir;
    jp.srcCount.className = 'ab-hint';
    if (!dir) { jp.srcCount.textContent = ''; return; }
    jp.srcCount.textContent = '正在统计…';
    let n;
    try {
      n = await bridge.invoke('scan_preview', { srcDir: dir });
    } catch (e) {
      if (seq === srcCountSeq) jp.srcCount.textContent = '';
      return;
    }
    if (seq !== srcCountSeq) return;
    jp.srcCount.textContent = n > 0 ? '共 ' + n + ' 个视频' : '没有视频';
    jp.srcCount.classList.toggle('warn', !(n > 0));
  }

  // ---- folder fields: dropping a folder, recent folders ----------------------

  const RECENT_CAP = 6;
  const recent = { src: [], dst: [] };

  function rememberDir(which, dir) {
    if (!dir) return;
    const list = recent[which].filter((d) => d !== dir);
    list.unshift(dir);
    recent[which] = list.slice(0, RECENT_CAP);
  }

  function chooseDir(isSource, dir) {
    if (isSource) state.srcDir = dir; else state.dstDir = dir;
    (isSource ? el.srcDir : el.dstDir).value = dir;
    rememberDir(isSource ? 'src' : 'dst', dir);
    saveState();
    hideNotice();
    if (isSource) updateSourceCount();
  }

  // A dropped folder arrives as a file:// address where the shell hands one over.
  function pathFromUriList(list) {
    const line = String(list || '').split(/\r?\n/).map((l) => l.trim()).find((l) => l && !l.startsWith('#'));
    if (!line || !/^file:\/\//i.test(line)) return '';
    let u;
    try { u = new URL(line); } catch (e) { return ''; }
    let p = decodeURIComponent(u.pathname);
    if (/^\/[A-Za-z]:\//.test(p)) p = p.slice(1).replace(/\//g, '\\');
    else if (u.host) p = '\\\\' + u.host + p.replace(/\//g, '\\');
    return p.length > 1 ? p.replace(/[\\/]+$/, '') : p;
  }

  function wireFolderField(input, isSource) {
    const row = input.closest('.ab-row');
    row.classList.add('folder-row');
    const hasDrag = (ev) => ev.dataTransfer && Array.from(ev.dataTransfer.types || []).some((t) => t === 'text/uri-list' || t === 'Files');
    row.addEventListener('dragover', (ev) => {
      if (!hasDrag(ev)) return;
      ev.preventDefault();
      ev.dataTransfer.dropEffect = 'copy';
      row.classList.add('drop-target');
    });
    row.addEventListener('dragleave', () => row.classList.remove('drop-target'));
    row.addEventListener('drop', (ev) => {
      if (!hasDrag(ev)) return;
      ev.preventDefault();
      row.classList.remove('drop-target');
      const dir = pathFromUriList(ev.dataTransfer.getData('text/uri-list'));
      if (dir) chooseDir(isSource, dir);
      else showNotice('warn', '这里拿不到拖入文件夹的路径（浏览器不提供），请用「选择」按钮挑选。');
    });
    // A click on the field offers the folders used before.
    input.title = '点击可选最近用过的文件夹，也可以把文件夹拖到这里';
    input.addEventListener('click', () => toggleRecentMenu(row, isSource));
  }

  function closeRecentMenu() {
    const open = document.querySelector('.recent-menu');
    if (open) open.remove();
  }

  function toggleRecentMenu(row, isSource) {
    const was = row.querySelector('.recent-menu');
    closeRecentMenu();
    if (was) return;
    const list = recent[isSource ? 'src' : 'dst'];
    if (!list.length) return;
    const menu = h('div', 'recent-menu');
    menu.appendChild(h('div', 'recent-title', '最近用过的文件夹'));
    for (const dir of list) {
      const item = h('button', 'recent-item', dir);
      item.type = 'button';
      item.title = dir;
      item.addEventListener('click', (ev) => { ev.stopPropagation(); closeRecentMenu(); chooseDir(isSource, dir); });
      menu.appendChild(item);
    }
    row.appendChild(menu);
  }

  document.addEventListener('click', (ev) => {
    if (!ev.target.closest || !ev.target.closest('.folder-row')) closeRecentMenu();
  });
  document.addEventListener('keydown', (ev) => { if (ev.key === 'Escape') closeRecentMenu(); });
  // A file dropped anywhere else must not make the web view open it in place of the page.
  document.addEventListener('dragover', (ev) => { if (!ev.defaultPrevented) ev.preventDefault(); });
  document.addEventListener('drop', (ev) => { if (!ev.defaultPrevented) ev.preventDefault(); });

  // ---- one-frame preview ----------------------------------------------------

  const previewButton = h('button', 'btn ghost preview-btn', '预览效果');

  function buildPreviewButton() {
    previewButton.type = 'button';
    previewButton.id = 'previewFrame';
    previewButton.title = '用当前设置处理第一个素材的一帧';
    el.start.before(previewButton);
    previewButton.addEventListener('click', showFramePreview);
  }

  async function showFramePreview() {
    hideNotice();
    if (!state.srcDir) { showNotice('err', '请先选择素材目录'); return; }
    previewButton.disabled = true;
    previewButton.textContent = '正在生成预览…';
    let frame;
    try {
      frame = await bridge.invoke('preview_frame', { config: buildConfig() });
    } catch (e) {
      showNotice('err', '无法预览：' + errText(e));
      return;
    } finally {
      previewButton.disabled = false;
      previewButton.textContent = '预览效果';
    }
    const overlay = h('div', 'preview-overlay');
    overlay.id = 'previewOverlay';
    const box = h('div', 'preview-box');
    const head = h('div', 'preview-head');
    head.appendChild(h('span', 'preview-title', '效果预览'));
    const close = h('button', 'btn sm ghost', '关闭');
    close.type = 'button';
    head.appendChild(close);
    box.appendChild(head);
    const img = h('img', 'preview-img');
    img.alt = '预览画面';
    img.src = String(frame.image || '');
    box.appendChild(img);
    box.appendChild(h('div', 'preview-facts', '素材 ' + frame.file + ' · 成品 ' + frame.width + '×' + frame.height +
      ' · ' + (currentTask() === 'fission' ? '第 1 份的一组随机参数，每份都不同' : '转换后的画面')));
    if (frame.note) box.appendChild(h('div', 'preview-note', String(frame.note)));
    overlay.appendChild(box);
    const onKey = (ev) => { if (ev.key === 'Escape') done(); };
    const done = () => { document.removeEventListener('keydown', onKey, true); overlay.remove(); };
    close.addEventListener('click', done);
    overlay.addEventListener('click', (ev) => { if (ev.target === overlay) done(); });
    document.addEventListener('keydown', onKey, true);
    document.body.appendChild(overlay);
  }

  // The files an existing output would be replaced by, in a few words.
  function conflictText(preview) {
    const shown = (preview.existing || []).slice(0, 3).join('、');
    const more = preview.existing_total > 3 ? ' 等' : '';
    return '成品目录里已有 ' + preview.existing_total + ' 个同名文件（' + shown + more + '），开始后会被替换。';
  }

  // ---- starting and cancelling --------------------------------------------

  function buildConfig() {
    const task = currentTask();
    let kind;
    if (task === 'fission') {
      kind = { type: 'fission', options: clone(state.fission), fission: state.fissionCount };
    } else {
      kind = { type: 'convert', options: clone(state.convert[task]) };
    }
    return { srcDir: state.srcDir, dstDir: state.dstDir, quality: clone(state.quality), kind };
  }

  function checkBeforeStart() {
    if (!state.srcDir) return '请先选择素材目录';
    if (!state.dstDir) return '请先选择成品目录';
    if (state.srcDir === state.dstDir) return '成品目录不能与素材目录相同';
    return null;
  }

  let starting = false;

  async function onStart() {
    if (state.running || starting) return;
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
        ['仍然开始', () => { hideNotice(); if (!state.running) launchJob(preview); }, true],
        ['先不开始', () => { hideNotice(); setStatus('', '就绪'); el.counter.textContent = '等待开始'; }],
      ]);
      return;
    }
    launchJob(preview);
  }

  async function launchJob(preview) {
    unseenLog = 0;
    updateBadge();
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
      job.active = false;
      job.endedAt = Date.now();
      clearInterval(job.timer);
      jp.panel.hidden = true;
      jp.top.hidden = true;
    }
  }

  function jobModeText() {
    const task = currentTask();
    if (task === 'fission') return '视频裂变 ×' + state.fissionCount;
    return task === 'toPortrait' ? '横屏转竖屏' : '竖屏转横屏';
  }

  function fmtClock(d) {
    const p = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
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

  async function pickDir(input, isSource) {
    let picked;
    try {
      picked = await bridge.pickFolder({
        title: '选择文件夹', directory: true, multiple: false, defaultPath: input.value || '',
      });
    } catch (e) {
      pushLog('err', '打开目录选择器失败: ' + errText(e));
      return;
    }
    if (typeof picked !== 'string' || !picked) return;
    chooseDir(isSource, picked);
  }

  // ---- job events ----------------------------------------------------------

  function onProgress(p) {
    if (!p) return;
    const percent = Number(p.percent) || 0;
    // A cancelled job's last event says 100; the bar stays where the job stood.
    if (p.stage !== STAGE_CANCELLED) {
      el.percent.textContent = Math.round(percent) + '%';
      el.barFill.style.width = percent.toFixed(2) + '%';
      job.percent = percent;
      jp.topFill.style.width = percent.toFixed(2) + '%';
      jp.topText.textContent = Math.round(percent) + '%';
    }
    if (p.stage) setStatus(state.running ? 'busy' : '', String(p.stage));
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
    if (state.page === 'account') renderAccount();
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

  // ---- start-up ------------------------------------------------------------

  el.start.addEventListener('click', onStart);
  el.cancel.addEventListener('click', onCancel);
  el.pickSrc.addEventListener('click', () => pickDir(el.srcDir, true));
  el.pickDst.addEventListener('click', () => pickDir(el.dstDir, false));
  el.siteLink.addEventListener('click', (ev) => {
    ev.preventDefault();
    bridge.invoke('open_external', { url: el.siteLink.href }).catch((e) => pushLog('err', errText(e)));
  });

  buildJobPanel();
  buildPreviewButton();
  wireFolderField(el.srcDir, true);
  wireFolderField(el.dstDir, false);
  loadState();
  el.srcDir.value = state.srcDir;
  el.dstDir.value = state.dstDir;
  updateSourceCount();
  for (const b of el.sidebar.querySelectorAll('.nav-btn')) b.addEventListener('click', () => goto(b.dataset.page));

  window.ZMApp = { state, goto, renderPage, saveState, buildConfig, pushLog, setDirs };

  (async () => {
    await subscribe();
    await encoderCheck();
    goto('fission');
    document.documentElement.dataset.ready = '1';
  })();
})();

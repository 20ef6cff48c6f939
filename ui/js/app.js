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
  }

  function saveState() {
    const s = {
      srcDir: state.srcDir, dstDir: state.dstDir, fissionCount: state.fissionCount,
      fission: state.fission, quality: state.quality, convert: state.convert,
      preset: state.preset, lastTask: state.lastTask,
    };
    try { window.localStorage.setItem(STORE_KEY, JSON.stringify(s)); } catch (e) { /* the page goes on from memory */ }
  }

  function setDirs(src, dst) {
    state.srcDir = src || '';
    state.dstDir = dst || '';
    el.srcDir.value = state.srcDir;
    el.dstDir.value = state.dstDir;
    saveState();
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
      input.addEventListener('input', () => { values[p.key] = input.value; onChange('live'); });
      wrap.appendChild(input);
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
    renderFission();
  }

  function setAllSwitches(on) {
    for (const k of Object.keys(state.fission)) {
      if (typeof state.fission[k] === 'boolean') state.fission[k] = on;
    }
    clearPresetHighlight();
    saveState();
    renderFission();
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
      const gs = h('label', 'group-switch');
      const gbox = checkBox(allOn, () => {
        const on = !gbox.classList.contains('checked');
        for (const it of g.items) state.fission[it.key] = on;
        clearPresetHighlight();
        saveState();
        renderFission();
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
    tb.appendChild(miniButton('清空日志', () => {
      logLines = [];
      unseenLog = 0;
      updateBadge();
      if (logView) {
        logView.textContent = '';
        logView.appendChild(h('div', 'log-empty', '日志已清空…'));
      }
    }));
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

  async function onStart() {
    if (state.running) return;
    const problem = checkBeforeStart();
    if (problem) { pushLog('err', problem); return; }
    unseenLog = 0;
    updateBadge();
    el.percent.textContent = '0%';
    el.barFill.style.width = '0%';
    el.counter.textContent = '启动中…';
    setRunning(true);
    try {
      await bridge.invoke('start_job', { config: buildConfig() });
    } catch (e) {
      pushLog('err', '启动失败: ' + errText(e));
      setRunning(false);
      setStatus('err', '启动失败');
    }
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
      picked = await bridge.pickFolder({ title: '选择文件夹', directory: true, multiple: false });
    } catch (e) {
      pushLog('err', '打开目录选择器失败: ' + errText(e));
      return;
    }
    if (typeof picked !== 'string' || !picked) return;
    if (isSource) state.srcDir = picked; else state.dstDir = picked;
    input.value = picked;
    saveState();
  }

  // ---- job events ----------------------------------------------------------

  function onProgress(p) {
    if (!p) return;
    const percent = Number(p.percent) || 0;
    el.percent.textContent = Math.round(percent) + '%';
    el.barFill.style.width = percent.toFixed(2) + '%';
    if (p.stage) setStatus(state.running ? 'busy' : '', String(p.stage));
    if (p.file_total) {
      el.counter.textContent = '素材 ' + p.file_index + '/' + p.file_total + ' · 第 ' + p.copy_index + '/' + p.copy_total + ' 份';
    }
  }

  function onDone(d) {
    d = d || {};
    setRunning(false);
    const failed = Number(d.failed) || 0;
    const success = Number(d.success) || 0;
    if (d.cancelled) {
      setStatus('warn', '已取消');
      el.percent.textContent = '—';
    } else {
      if (failed > 0) setStatus('err', '完成（失败 ' + failed + '）');
      else setStatus('on', '已完成');
      el.percent.textContent = '100%';
      el.barFill.style.width = '100%';
    }
    el.counter.textContent = '成功 ' + success + ' · 失败 ' + failed;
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

  loadState();
  el.srcDir.value = state.srcDir;
  el.dstDir.value = state.dstDir;
  for (const b of el.sidebar.querySelectorAll('.nav-btn')) b.addEventListener('click', () => goto(b.dataset.page));

  window.ZMApp = { state, goto, renderPage, saveState, buildConfig, pushLog, setDirs };

  (async () => {
    await subscribe();
    await encoderCheck();
    goto('fission');
    document.documentElement.dataset.ready = '1';
  })();
})();

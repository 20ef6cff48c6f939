// The fission page: presets, the number of copies, and one card per group of
// items with each item's parameters, all as the served schema lists them.
(function (Z) {
  'use strict';
  const { h, pageHead, card, field, checkBox, setChecked, toolbar, miniButton } = Z.dom;
  const { paramControl, ruleHolds, ruleKeys } = Z.controls;
  const { el, takeBar, placeBarInPage, clearContent, rebuildKeepingScroll, registerPage } = Z.frame;
  const { store } = Z.store;
  const { showNotice, hideNotice } = Z.notice;

  const ZM = window.ZM;

  // Any change of a fission value clears the preset highlight; the page shows
  // that at once, without a rebuild.
  function unmarkPresets() {
    for (const b of el.content.querySelectorAll('.preset.active')) b.classList.remove('active');
  }

  function setFission(values) {
    store.set({ fission: values, preset: null });
    unmarkPresets();
  }

  function switchesTo(on, keys) {
    const out = {};
    for (const k of keys) out[k] = on;
    return out;
  }

  const booleanKeys = (values) => Object.keys(values).filter((k) => typeof values[k] === 'boolean');

  // A rebuild takes the focused control away with the old page: its
  // counterpart on the new page takes the focus, so a keyboard user stays put.
  function rebuildKeepingFocus(selector) {
    const had = document.activeElement && el.content.contains(document.activeElement);
    rebuildKeepingScroll(renderFission);
    const again = had && selector ? el.content.querySelector(selector) : null;
    if (again) again.focus({ preventScroll: true });
  }

  function applyPreset(p) {
    const fission = switchesTo(false, booleanKeys(ZM.defaults.fission));
    for (const k of p.on) fission[k] = true;
    store.set({ fission, preset: p.id });
    hideNotice();
    rebuildKeepingFocus('.preset[data-preset="' + p.id + '"]');
  }

  // "Select all" leaves out the items that undo or spoil the others: no
  // sound for the sound items to change, a picture upside down, and black
  // and white over the sepia tint and every colour change.
  const LEFT_OUT_OF_ALL = ['audioRemove', 'vflip', 'grayscale'];

  function itemLabel(key) {
    for (const g of ZM.FISSION_GROUPS) for (const it of g.items) if (it.key === key) return it.label;
    return key;
  }

  function setAllSwitches(on) {
    const values = switchesTo(on, booleanKeys(store.get().fission));
    if (on) for (const k of LEFT_OUT_OF_ALL) values[k] = false;
    setFission(values);
    rebuildKeepingFocus('.mini[data-all="' + (on ? 'on' : 'off') + '"]');
    if (on) {
      showNotice('info', '已全选，但未开启「' + LEFT_OUT_OF_ALL.map(itemLabel).join('」「') +
        '」：它们与其他项冲突（去掉声音、画面倒置、盖住色彩调整），需要时请单独勾选。');
    } else {
      hideNotice();
    }
  }

  function countEnabled() {
    const f = store.get().fission;
    let n = 0;
    for (const g of ZM.FISSION_GROUPS) for (const it of g.items) if (f[it.key] === true) n += 1;
    return n;
  }

  function countHint(n) {
    return n === 1 ? '每个素材生成 1 份，文件名保持不变。'
      : '每个素材生成 ' + n + ' 份，第 2 份起文件名加 _2、_3…，每份参数随机不同。';
  }

  function presetCard() {
    const pc = card('快速预设', '一键套用常用组合，套用后仍可逐项微调');
    const presets = h('div', 'presets');
    for (const p of ZM.PRESETS) {
      const b = h('button', 'preset' + (p.id === store.get().preset ? ' active' : ''));
      b.type = 'button';
      b.dataset.preset = p.id;
      b.appendChild(h('div', 'preset-name', p.name));
      b.appendChild(h('div', 'preset-desc', p.desc));
      b.addEventListener('click', () => applyPreset(p));
      presets.appendChild(b);
    }
    pc.appendChild(presets);
    pc.appendChild(Z.userPresets.section(rebuildKeepingFocus));
    const tb = toolbar();
    const allOn = miniButton('全选所有项', () => setAllSwitches(true));
    allOn.dataset.all = 'on';
    tb.appendChild(allOn);
    const allOff = miniButton('全部取消', () => setAllSwitches(false));
    allOff.dataset.all = 'off';
    tb.appendChild(allOff);
    tb.appendChild(h('span', 'toolbar-text', '当前已启用 ' + countEnabled() + ' 项'));
    pc.appendChild(tb);
    return pc;
  }

  // The field shows what was typed; the stored count is kept within the
  // count's range, and the hint says what is stored.
  function countCard() {
    const COUNT = ZM.FISSION_COUNT;
    const cc = card(COUNT.label, COUNT.desc);
    const countRow = h('div', 'count-row');
    const countInput = h('input', 'input count-input');
    countInput.type = 'number';
    countInput.min = COUNT.min; countInput.max = COUNT.max;
    countInput.value = store.get().fissionCount;
    countInput.id = 'fissionCount';
    const hint = h('span', 'form-hint count-hint', countHint(store.get().fissionCount));
    countInput.addEventListener('input', () => {
      const n = parseInt(countInput.value, 10);
      store.set({ fissionCount: isNaN(n) ? 1 : Math.min(COUNT.max, Math.max(COUNT.min, n)) });
      hint.textContent = countHint(store.get().fissionCount);
    });
    countRow.appendChild(field('每素材生成份数', countInput));
    countRow.appendChild(hint);
    cc.appendChild(countRow);
    cc.appendChild(skipExistingRow());
    return cc;
  }

  // Finishing a job that was cancelled or failed halfway: copies already
  // complete in the output folder are left as they are.
  function skipExistingRow() {
    const row = h('div', 'skip-existing');
    const box = checkBox(store.get().skipExisting === true, () => toggle(), '跳过已有成品');
    box.id = 'skipExisting';
    const body = h('div', 'opt-body');
    const label = h('span', 'opt-label', '跳过已有成品');
    label.addEventListener('click', () => toggle());
    body.appendChild(label);
    body.appendChild(h('div', 'opt-desc', '成品目录里已有且完整的副本不再重做，用于续做中途取消或失败的任务'));
    row.append(box, body);
    function toggle() {
      const on = store.get().skipExisting !== true;
      store.set({ skipExisting: on });
      setChecked(box, on);
    }
    return row;
  }

  function groupCard(g, rebuilders, dependents) {
    const refreshDependents = (key) => {
      for (const itemKey of dependents[key] || []) rebuilders[itemKey]();
    };
    const values = () => store.get().fission;
    const gc = card(g.name, g.desc);
    gc.dataset.group = g.id;
    const allOn = g.items.every((it) => values()[it.key] === true);
    // A div, not a label: a label would hand its click to the box a second
    // time and the page would be rebuilt twice.
    const gs = h('div', 'group-switch');
    const gbox = checkBox(allOn, () => {
      const on = !gbox.classList.contains('checked');
      setFission(switchesTo(on, g.items.map((it) => it.key)));
      rebuildKeepingFocus('.card[data-group="' + g.id + '"] .group-switch .check');
    }, g.name + '：整组启用');
    gs.appendChild(gbox);
    gs.appendChild(h('span', '', '整组启用'));
    gs.addEventListener('click', (ev) => { if (ev.target !== gbox) gbox.click(); });
    gc.head.appendChild(gs);

    for (const it of g.items) {
      const row = h('div', 'opt');
      row.dataset.key = it.key;
      const box = checkBox(values()[it.key] === true, () => toggle(), it.label);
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

      // A switch or list may show or hide parameters of its own item and of
      // the items whose rules name it; only those rows are redrawn.
      const buildParams = () => {
        params.textContent = '';
        const on = values()[it.key] === true;
        row.classList.toggle('on', on);
        let shown = 0;
        for (const p of it.params || []) {
          if (ruleHolds(p.hideWhen, values())) continue;
          params.appendChild(paramControl(p, values(), (v, kind) => {
            setFission({ [p.key]: v });
            if (kind === 'commit') { buildParams(); refreshDependents(p.key); }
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
        const on = !(values()[it.key] === true);
        setFission({ [it.key]: on });
        setChecked(box, on);
        buildParams();
        refreshDependents(it.key);
      }

      buildParams();
      gc.appendChild(row);
    }
    return gc;
  }

  function renderFission() {
    takeBar();
    clearContent();
    const page = el.content;
    page.appendChild(pageHead('视频裂变 · 去重设置',
      '逐项勾选要施加的处理。勾得越多、参数差异越大，去重效果越强，但画质损失与处理耗时也相应增加。'));
    placeBarInPage(page);
    page.appendChild(presetCard());
    page.appendChild(countCard());
    const rebuilders = {};
    const dependents = {};
    for (const g of ZM.FISSION_GROUPS) page.appendChild(groupCard(g, rebuilders, dependents));
  }

  registerPage('fission', renderFission);
})(window.ZMPage = window.ZMPage || {});

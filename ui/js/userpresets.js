// The person's own presets on the fission page: the current settings (items
// and their values, copies, output quality) saved under a name, applied,
// renamed and deleted. The program keeps the list with its settings and
// checks every name; the page shows its answer.
(function (Z) {
  'use strict';
  const { bridge, errText } = Z.bridge;
  const { h, toolbar, miniButton } = Z.dom;
  const { store } = Z.store;
  const { showNotice, hideNotice } = Z.notice;

  const ZM = window.ZM;
  const USER = 'user:';
  const clone = (v) => JSON.parse(JSON.stringify(v));

  let list = null;   // as the program last answered; null until it has
  let loading = null;
  let loadError = '';

  function load() {
    if (!loading) {
      loading = bridge.invoke('list_user_presets', {})
        .then((l) => { list = Array.isArray(l) ? l : []; })
        .catch((e) => { list = []; loadError = errText(e); })
        .finally(() => { loading = null; });
    }
    return loading;
  }

  function countOn(fission) {
    let n = 0;
    for (const g of ZM.FISSION_GROUPS) for (const it of g.items) if (fission[it.key] === true) n += 1;
    return n;
  }

  // The whole fission setting is replaced, so nothing of the earlier one stays.
  function apply(p) {
    store.set({
      fission: Object.assign(clone(ZM.defaults.fission), p.fission),
      quality: Object.assign(clone(ZM.defaults.quality), p.quality),
      fissionCount: p.fissionCount,
      preset: USER + p.name,
    });
    hideNotice();
  }

  // One section of the presets card; `rebuild` redraws the fission page.
  function section(rebuild) {
    const box = h('div', 'user-presets');
    box.setAttribute('role', 'group');
    box.setAttribute('aria-label', '我的预设');
    box.appendChild(h('div', 'user-presets-title', '我的预设'));
    const rows = h('div', 'presets user-preset-list');
    box.appendChild(rows);
    const tb = toolbar();
    const saveBtn = miniButton('保存当前设置为预设', () => openForm(null));
    saveBtn.dataset.userAction = 'save';
    tb.appendChild(saveBtn);
    box.appendChild(tb);

    // One form for a new name and for a new name of an existing preset.
    const form = h('form', 'user-preset-form');
    form.hidden = true;
    const label = h('label', 'form-label', '预设名称');
    const input = h('input', 'input user-preset-name');
    input.id = 'userPresetName';
    input.type = 'text';
    input.autocomplete = 'off';
    label.htmlFor = input.id;
    const ok = h('button', 'btn sm primary', '保存');
    ok.type = 'submit';
    const cancel = h('button', 'btn sm ghost', '取消');
    cancel.type = 'button';
    const msg = h('span', 'user-preset-msg');
    msg.setAttribute('role', 'alert');
    form.append(label, input, ok, cancel, msg);
    box.appendChild(form);

    let renaming = null;
    function openForm(p) {
      renaming = p;
      form.hidden = false;
      ok.textContent = p ? '改名' : '保存';
      input.value = p ? p.name : '';
      msg.textContent = '';
      input.focus();
      input.select();
    }
    function closeForm() {
      form.hidden = true;
      msg.textContent = '';
      saveBtn.focus();
    }
    cancel.addEventListener('click', closeForm);
    form.addEventListener('keydown', (ev) => { if (ev.key === 'Escape') { ev.stopPropagation(); closeForm(); } });
    form.addEventListener('submit', async (ev) => {
      ev.preventDefault();
      const name = input.value;
      const s = store.get();
      try {
        list = renaming
          ? await bridge.invoke('rename_user_preset', { name: renaming.name, to: name })
          : await bridge.invoke('save_user_preset', {
            name, settings: { fissionCount: s.fissionCount, fission: s.fission, quality: s.quality },
          });
      } catch (e) {
        msg.textContent = errText(e);
        input.focus();
        return;
      }
      const kept = name.trim();
      if (renaming && store.get().preset === USER + renaming.name) store.set({ preset: USER + kept });
      else if (!renaming) store.set({ preset: USER + kept });
      rebuild('.user-preset[data-name="' + CSS.escape(kept) + '"]');
    });

    function fill() {
      rows.textContent = '';
      if (loadError) rows.appendChild(h('div', 'form-hint', '我的预设无法读取: ' + loadError));
      else if (list.length === 0) rows.appendChild(h('div', 'form-hint', '还没有保存的预设。调好各项后点「保存当前设置为预设」。'));
      for (const p of list) {
        const row = h('div', 'user-preset-row');
        const b = h('button', 'preset user-preset' + (store.get().preset === USER + p.name ? ' active' : ''));
        b.type = 'button';
        b.dataset.name = p.name;
        b.appendChild(h('div', 'preset-name', p.name));
        b.appendChild(h('div', 'preset-desc', countOn(p.fission) + ' 项 · 每素材 ' + p.fissionCount + ' 份'));
        b.addEventListener('click', () => { apply(p); rebuild('.user-preset[data-name="' + CSS.escape(p.name) + '"]'); });
        row.appendChild(b);
        const rename = miniButton('改名', () => openForm(p));
        rename.setAttribute('aria-label', '改名：' + p.name);
        rename.dataset.userAction = 'rename';
        row.appendChild(rename);
        const del = miniButton('删除', () => {
          showNotice('warn', '删除预设「' + p.name + '」？', [
            ['删除', async () => {
              hideNotice();
              try {
                list = await bridge.invoke('delete_user_preset', { name: p.name });
              } catch (e) {
                showNotice('err', '删除失败: ' + errText(e));
                return;
              }
              if (store.get().preset === USER + p.name) store.set({ preset: null });
              rebuild('.mini[data-user-action="save"]');
            }, true],
            ['取消', () => { hideNotice(); del.focus(); }],
          ]);
        });
        del.setAttribute('aria-label', '删除：' + p.name);
        del.dataset.userAction = 'delete';
        row.appendChild(del);
        rows.appendChild(row);
      }
    }

    if (list) fill();
    else load().then(() => { if (box.isConnected) fill(); });
    return box;
  }

  Z.userPresets = { section };
})(window.ZMPage = window.ZMPage || {});

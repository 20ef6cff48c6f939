// The two folder fields of the action bar: the folder dialog (the shell's,
// through the bridge), a dropped folder, the folders used before, and how
// many videos the chosen source folder holds.
(function (Z) {
  'use strict';
  const { bridge, errText } = Z.bridge;
  const { h } = Z.dom;
  const { el } = Z.frame;
  const { pushLog } = Z.log;
  const { hideNotice, showNotice } = Z.notice;
  const { store, RECENT_CAP } = Z.store;

  const srcCount = h('span', 'ab-hint');

  // The folders list with the one just chosen first, each once.
  function withRecent(list, dir) {
    if (!dir) return list;
    return [dir, ...list.filter((d) => d !== dir)].slice(0, RECENT_CAP);
  }

  // Sets both fields at once and stores them (also the page's debugging handle).
  function setDirs(src, dst) {
    const s = store.get();
    const srcDir = src || '';
    const dstDir = dst || '';
    const srcChanged = s.srcDir !== srcDir;
    store.set({
      srcDir, dstDir, recentSrc: withRecent(s.recentSrc, srcDir), recentDst: withRecent(s.recentDst, dstDir),
    });
    el.srcDir.value = srcDir;
    el.dstDir.value = dstDir;
    if (srcChanged) updateSourceCount();
  }

  function chooseDir(isSource, dir) {
    const s = store.get();
    if (isSource) store.set({ srcDir: dir, recentSrc: withRecent(s.recentSrc, dir) });
    else store.set({ dstDir: dir, recentDst: withRecent(s.recentDst, dir) });
    (isSource ? el.srcDir : el.dstDir).value = dir;
    hideNotice();
    if (isSource) updateSourceCount();
  }

  // After a source folder is chosen: how many videos the job would find there.
  let srcCountSeq = 0;
  async function updateSourceCount() {
    const seq = ++srcCountSeq;
    const dir = store.get().srcDir;
    srcCount.className = 'ab-hint';
    if (!dir) { srcCount.textContent = ''; return; }
    srcCount.textContent = '正在统计…';
    let n;
    try {
      n = await bridge.invoke('scan_preview', { srcDir: dir });
    } catch (e) {
      if (seq === srcCountSeq) srcCount.textContent = '';
      return;
    }
    if (seq !== srcCountSeq) return;
    srcCount.textContent = n > 0 ? '共 ' + n + ' 个视频' : '没有视频';
    srcCount.classList.toggle('warn', !(n > 0));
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

  // Closes the open menu; `refocus` puts the focus back on its field.
  function closeRecentMenu(refocus) {
    const open = document.querySelector('.recent-menu');
    if (!open) return;
    const field = open.parentNode.querySelector('.ab-path');
    const inside = open.contains(document.activeElement);
    open.remove();
    if (field && (refocus || inside)) field.focus();
  }

  // withFocus: opened from the keyboard, so the first folder takes the focus.
  function toggleRecentMenu(row, isSource, withFocus) {
    const was = row.querySelector('.recent-menu');
    closeRecentMenu();
    if (was) return;
    const list = isSource ? store.get().recentSrc : store.get().recentDst;
    if (!list.length) return;
    const menu = h('div', 'recent-menu');
    menu.setAttribute('role', 'menu');
    menu.setAttribute('aria-label', '最近用过的文件夹');
    menu.appendChild(h('div', 'recent-title', '最近用过的文件夹'));
    for (const dir of list) {
      const item = h('button', 'recent-item', dir);
      item.type = 'button';
      item.title = dir;
      item.setAttribute('role', 'menuitem');
      item.addEventListener('click', (ev) => {
        ev.stopPropagation();
        closeRecentMenu(true);
        chooseDir(isSource, dir);
      });
      menu.appendChild(item);
    }
    menu.addEventListener('keydown', (ev) => {
      const items = Array.from(menu.querySelectorAll('.recent-item'));
      const at = items.indexOf(document.activeElement);
      if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
        ev.preventDefault();
        const next = items[(at + (ev.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length];
        next.focus();
      } else if (ev.key === 'Tab') {
        closeRecentMenu(true);
      }
    });
    row.appendChild(menu);
    if (withFocus) menu.querySelector('.recent-item').focus();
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
    input.addEventListener('keydown', (ev) => {
      if (ev.key === 'ArrowDown' || ev.key === 'Enter' || ev.key === ' ') {
        ev.preventDefault();
        toggleRecentMenu(row, isSource, true);
      }
    });
    input.setAttribute('aria-haspopup', 'menu');
  }

  function wireFolders() {
    srcCount.id = 'srcCount';
    el.pickSrc.after(srcCount);
    // An empty twin keeps both folder fields the same width.
    el.pickDst.after(h('span', 'ab-hint'));
    el.pickSrc.addEventListener('click', () => pickDir(el.srcDir, true));
    el.pickDst.addEventListener('click', () => pickDir(el.dstDir, false));
    wireFolderField(el.srcDir, true);
    wireFolderField(el.dstDir, false);
    document.addEventListener('click', (ev) => {
      if (!ev.target.closest || !ev.target.closest('.folder-row')) closeRecentMenu();
    });
    document.addEventListener('keydown', (ev) => { if (ev.key === 'Escape') closeRecentMenu(); });
    // A file dropped anywhere else must not make the web view open it in place of the page.
    document.addEventListener('dragover', (ev) => { if (!ev.defaultPrevented) ev.preventDefault(); });
    document.addEventListener('drop', (ev) => { if (!ev.defaultPrevented) ev.preventDefault(); });
  }

  // The stored folders in their fields, once at start-up.
  function showStoredFolders() {
    el.srcDir.value = store.get().srcDir;
    el.dstDir.value = store.get().dstDir;
    updateSourceCount();
  }

  Z.folders = { setDirs, wireFolders, showStoredFolders };
})(window.ZMPage = window.ZMPage || {});

// The one-frame preview: the first source's frame with the current settings
// applied, shown over the page before any start; it writes no output.
(function (Z) {
  'use strict';
  const { errText, bridge } = Z.bridge;
  const { h } = Z.dom;
  const { el, currentTask } = Z.frame;
  const { showNotice, hideNotice } = Z.notice;
  const { buildConfig } = Z.job;
  const { store } = Z.store;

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
    if (!store.get().srcDir) { showNotice('err', '请先选择素材目录'); return; }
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

  Z.preview = { buildPreviewButton };
})(window.ZMPage = window.ZMPage || {});

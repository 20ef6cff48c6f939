// The environment page: graphics cards and whether they can encode, the
// tools a job uses with their versions (or the component installer when they
// are missing), each encoder's test, the filters and the watermark folder.
(function (Z) {
  'use strict';
  const { bridge, errText } = Z.bridge;
  const { h, pageHead, card, kvList, toolbar, miniButton } = Z.dom;
  const { el, clearContent, buildSeq, stillShown, registerPage } = Z.frame;
  const { encoderCheck } = Z.encoder;

  async function renderEnv() {
    clearContent();
    const seq = buildSeq();
    const page = el.content;
    const head = () => pageHead('环境检测', '查看电脑显卡，以及是否可以用显卡加速处理视频。');
    page.appendChild(head());
    const wait = h('div', 'waiting', '正在查看…');
    page.appendChild(wait);
    let info;
    try {
      info = await bridge.invoke('get_env_info', {});
    } catch (e) {
      if (stillShown(seq)) wait.textContent = '查看失败，请稍后重试。';
      return;
    }
    if (!stillShown(seq, 'env')) return;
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
    const canAccel = !!best && best !== window.ZM.SOFTWARE_ENCODER && encoders.some((e) => e && e.id === best && e.available === true);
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
      ec.appendChild(h('div', 'env-detail', '任务在「自动」模式下使用：' + (str(info.best_encoder) || window.ZM.SOFTWARE_ENCODER)));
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
      const seq = buildSeq();
      // The installer reports its step and the bytes received; the page asks twice a second.
      const poll = setInterval(async () => {
        let p;
        try { p = await bridge.invoke('install_progress', {}); } catch (e) { return; }
        if (!stillShown(seq) || !p || !p.running) return;
        const mb = Number(p.bytes) > 0 ? ' · 已下载 ' + (Number(p.bytes) / 1048576).toFixed(1) + ' MB' : '';
        note.textContent = String(p.step || '正在安装') + mb + '…';
      }, 500);
      try {
        await bridge.invoke('install_components', {});
      } catch (e) {
        clearInterval(poll);
        if (!stillShown(seq)) return;
        bar.hidden = true;
        go.disabled = false;
        note.className = 'env-detail bad';
        note.textContent = '安装失败: ' + errText(e);
        return;
      }
      clearInterval(poll);
      if (!stillShown(seq)) return;
      renderEnv();
      encoderCheck();
    });
    box.appendChild(go);
    box.appendChild(bar);
    box.appendChild(note);
    return box;
  }

  registerPage('env', renderEnv);
})(window.ZMPage = window.ZMPage || {});

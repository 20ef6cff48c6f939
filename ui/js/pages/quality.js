// The output-quality page: one card per group of the served quality fields;
// a list change redraws the page so that fields appear or vanish with it.
(function (Z) {
  'use strict';
  const { h, pageHead, card, field, dotLines } = Z.dom;
  const { paramControl, ruleHolds } = Z.controls;
  const { el, clearContent, registerPage } = Z.frame;
  const { store } = Z.store;
  const { failedHere } = Z.encoder;

  const ZM = window.ZM;

  function renderQuality() {
    clearContent();
    const page = el.content;
    page.appendChild(pageHead('输出质量',
      '控制最终成品的分辨率、编码器、码率与容器格式。这些设置对「视频裂变」与「横竖屏转换」同时生效。'));
    const values = () => store.get().quality;
    for (const g of ZM.QUALITY_FIELDS) {
      const c = card(g.group, g.desc);
      const grid = h('div', 'form-grid');
      for (const f of g.fields) {
        if (ruleHolds(f.hideWhen, values())) continue;
        // Encoders that failed their test here say so in the list.
        const fx = f.key === 'encoder' && Array.isArray(f.options)
          ? Object.assign({}, f, { options: f.options.map(([v, l]) => [v, failedHere(v) ? l + '（本机不可用）' : l]) })
          : f;
        const control = paramControl(fx, values(), (v, kind) => {
          store.set({ quality: { [f.key]: v } });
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
    page.appendChild(seedCard());
    const nc = card('说明');
    nc.appendChild(dotLines([
      [['只放大不缩小'], '：源视频尺寸低于目标档位时会等比例放大，高于档位则保持原样，保证画面不变形。'],
      [['质量值（CRF/CQ）'], '：数值越小画质越好、体积越大；23 是常用平衡点，18 接近无损。'],
      [['硬件编码器'], '：速度快但同码率下体积略大于 CPU 编码，画质差距在小屏上基本不可见。'],
    ]));
    page.appendChild(nc);
  }

  // The largest whole number that survives the page's JSON; the core holds the same bound.
  const MAX_SEED = 9007199254740991;

  // The seed of the fission job's draws: empty takes fresh ones each job, a
  // number redoes the copies of the job whose log printed it.
  function seedCard() {
    const c = card('高级', '只对「视频裂变」生效');
    const grid = h('div', 'form-grid');
    const input = h('input', 'input');
    input.type = 'text';
    input.inputMode = 'numeric';
    input.placeholder = '留空：每次重新随机';
    input.autocomplete = 'off';
    const seed = Number(store.get().fission.seed) || 0;
    input.value = seed > 0 ? String(seed) : '';
    const row = field('随机种子', input, '任务日志开头的「随机种子」填到这里，可重做同样的各份参数。');
    row.dataset.key = 'seed';
    const hint = row.querySelector('.form-hint');
    input.addEventListener('input', () => {
      const t = input.value.trim();
      const ok = t === '' || (/^[0-9]+$/.test(t) && Number(t) <= MAX_SEED);
      input.classList.toggle('invalid', !ok);
      input.setAttribute('aria-invalid', ok ? 'false' : 'true');
      hint.textContent = ok ? '任务日志开头的「随机种子」填到这里，可重做同样的各份参数。'
        : '请填 0 到 ' + MAX_SEED + ' 之间的整数，或留空';
      hint.classList.toggle('bad', !ok);
      if (ok) store.set({ fission: { seed: t === '' ? 0 : Number(t) } });
    });
    grid.appendChild(row);
    c.appendChild(grid);
    return c;
  }

  registerPage('quality', renderQuality);
})(window.ZMPage = window.ZMPage || {});

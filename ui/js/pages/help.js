// The help page: a fixed manual; what it says of the fission groups, the
// quality fields, the conversion modes and the ratios comes with the served
// schema.
(function (Z) {
  'use strict';
  const { h, pageHead, card, dotLines, note } = Z.dom;
  const { el, clearContent, registerPage } = Z.frame;

  const ZM = window.ZM;

  function stepsCard() {
    const c = card('快速开始', '三步完成一次批量处理');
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
    c.appendChild(steps);
    return c;
  }

  // The fixed ratios are those written as two numbers; the rest is "也可自定义".
  const fixedRatios = (dir) => ZM.ratioOptions(dir).map(([id]) => String(id)).filter((id) => /^\d+:\d+$/.test(id)).join(' / ');

  function renderHelp() {
    clearContent();
    const page = el.content;
    page.appendChild(pageHead('使用帮助', '岚栖视频批量裂变工具 v1.3 · 功能说明与操作指引'));
    page.appendChild(stepsCard());

    const c2 = card('视频裂变（去重）', '逐项勾选处理手段，勾得越多、参数差异越大，去重效果越强');
    c2.appendChild(dotLines(ZM.FISSION_GROUPS.filter((g) => g.help).map((g) => [[g.name], ...g.help])));
    c2.appendChild(note(['「裂变份数」指同一素材重复制作几轮，每轮参数', ['独立随机'], '。第 1 份保持原文件名，第 2 份起加 _2、_3…']));
    page.appendChild(c2);

    const c3 = card(ZM.DIRECTIONS.map((d) => d.name).join(' / '), '批量改变画面比例，五种模式可选');
    c3.appendChild(dotLines(ZM.CONVERT_MODES.map((m) => [[m.name], m.help])));
    c3.appendChild(note([`目标比例可选 ${fixedRatios('toPortrait')}（竖屏）或 ${fixedRatios('toLandscape')}（横屏），也可自定义。`]));
    page.appendChild(c3);

    const c4 = card('输出质量', '对「视频裂变」与「横竖屏转换」同时生效');
    const fields = ZM.QUALITY_FIELDS.flatMap((g) => g.fields).filter((f) => f.help);
    c4.appendChild(dotLines(fields.map((f) => [[f.label], ...f.help])));
    page.appendChild(c4);

    const c5 = card('常见问题');
    c5.appendChild(dotLines([
      [['处理速度很慢？'], '可以先减少同时开启的处理项，或关闭不需要的效果。'],
      [['输出目录会不会覆盖源文件？'], '不会。但成品目录里已存在的同名文件会被覆盖，建议使用独立目录。'],
      [['能否只处理某个子目录？'], '可以 —— 把「素材目录」直接指向该子目录即可。'],
      [['日志在哪里看？'], '左侧「运行日志」页，可以查看每次任务的处理情况。'],
    ]));
    page.appendChild(c5);
  }

  registerPage('help', renderHelp);
})(window.ZMPage = window.ZMPage || {});

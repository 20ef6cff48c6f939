// The two conversion pages (landscape to portrait and back): mode, ratio,
// size tier, and the settings of the chosen mode, as the served schema lists
// them; each page keeps its own values.
(function (Z) {
  'use strict';
  const { h, pageHead, card, field, selectBox, segGroup, dotLines } = Z.dom;
  const { paramControl, ruleHolds } = Z.controls;
  const { el, takeBar, placeBarInPage, clearContent, registerPage } = Z.frame;
  const { store } = Z.store;

  const ZM = window.ZM;

  // Each page's heading: its direction's name and description.
  const HEADS = {};
  for (const d of ZM.DIRECTIONS) HEADS[d.id] = [d.name, d.desc];

  // A cleared or zero ratio part reads as 9:16 on both pages, a negative one as
  // 1; a number above the field's limit is kept as typed.
  const RATIO_FALLBACK = { customRatioW: 9, customRatioH: 16 };

  function ratioInput(f, values, onStore) {
    const input = h('input', 'input');
    input.type = 'number';
    input.min = f.min; input.max = f.max;
    input.value = values[f.key];
    input.addEventListener('input', () => {
      const n = parseInt(input.value, 10);
      onStore(isNaN(n) || n === 0 ? RATIO_FALLBACK[f.key] : n < 0 ? 1 : n);
    });
    return input;
  }

  function renderConvert(dir) {
    const v = () => store.get().convert[dir];
    const setValue = (key, value) => store.set({ convert: { [dir]: { [key]: value } } });
    const pick = (key) => (value) => { setValue(key, value); renderConvert(dir); };
    takeBar();
    clearContent();
    const page = el.content;
    page.appendChild(pageHead(...HEADS[dir]));
    placeBarInPage(page);

    const mc = card('转换模式', '决定原画面如何适配到目标比例');
    mc.appendChild(segGroup(ZM.CONVERT_MODES, v().mode, pick('mode')));
    page.appendChild(mc);

    const rc = card('目标比例与尺寸', '长边取所选档位，短边按比例计算，宽高自动取偶数');
    const grid = h('div', 'form-grid');
    grid.appendChild(field('画面比例', selectBox(ZM.ratioOptions(dir), v().ratio, pick('ratio'))));
    for (const f of ZM.CONVERT_FORM.size) {
      if (ruleHolds(f.hideWhen, v())) continue;
      grid.appendChild(field(f.label, ratioInput(f, v(), (n) => setValue(f.key, n))));
    }
    rc.appendChild(grid);
    rc.appendChild(h('div', 'caption', '输出长边档位'));
    rc.appendChild(segGroup(ZM.TIERS, v().resolution, pick('resolution')));
    page.appendChild(rc);

    for (const c of ZM.CONVERT_FORM.cards) {
      if (ruleHolds(c.hideWhen, v())) continue;
      const mcard = card(c.group, c.desc);
      for (const f of c.fields) mcard.appendChild(paramControl(f, v(), (value) => setValue(f.key, value)));
      page.appendChild(mcard);
    }

    const nc = card('模式说明');
    nc.appendChild(dotLines(ZM.CONVERT_MODES.map((m) => [[m.name], m.note])));
    page.appendChild(nc);
  }

  registerPage('toPortrait', () => renderConvert('toPortrait'));
  registerPage('toLandscape', () => renderConvert('toLandscape'));
})(window.ZMPage = window.ZMPage || {});

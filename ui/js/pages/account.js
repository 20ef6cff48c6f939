// The account page: product and component facts, the usage statistics and
// the button that clears them; fetched anew each time it is shown.
(function (Z) {
  'use strict';
  const { bridge, errText } = Z.bridge;
  const { h, pageHead, card, kvList, statBox, toolbar, miniButton, fmtTime } = Z.dom;
  const { el, clearContent, buildSeq, stillShown, registerPage } = Z.frame;
  const { pushLog } = Z.log;
  const { store } = Z.store;

  async function renderAccount() {
    clearContent();
    const seq = buildSeq();
    const page = el.content;
    page.appendChild(pageHead('用户中心'));
    const wait = h('div', 'waiting', '正在读取…');
    page.appendChild(wait);
    let info;
    try {
      info = await bridge.invoke('get_account_info', {});
    } catch (e) {
      if (stillShown(seq)) wait.textContent = '读取失败: ' + errText(e);
      return;
    }
    if (!stillShown(seq, 'account')) return;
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
      if (store.get().page === 'account') renderAccount();
    }));
    uc.appendChild(tb);
    page.appendChild(uc);
  }

  registerPage('account', renderAccount);

  Z.account = { renderAccount };
})(window.ZMPage = window.ZMPage || {});

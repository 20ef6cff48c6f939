// The encoder chip: whether the core chose a graphics-card encoder, asked at
// start-up and after every job.
(function (Z) {
  'use strict';
  const { bridge, errText } = Z.bridge;
  const { el, setDot } = Z.frame;
  const { pushLog } = Z.log;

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

  Z.encoder = { encoderCheck };
})(window.ZMPage = window.ZMPage || {});

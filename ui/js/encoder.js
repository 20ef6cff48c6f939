// The encoder chip: whether the core chose a graphics-card encoder, asked at
// start-up and after every job.
(function (Z) {
  'use strict';
  const { bridge, errText } = Z.bridge;
  const { el, setDot } = Z.frame;
  const { pushLog } = Z.log;

  // The hardware encoders in the order the program tests them: every one
  // before its answer was tried here and failed.
  const TRIAL_ORDER = ['h264_nvenc', 'h264_amf', 'h264_qsv'];
  let detected = '';

  // An encoder the program's detection saw fail on this machine.
  function failedHere(id) {
    if (!detected) return false;
    for (const c of TRIAL_ORDER) {
      if (c === detected) return false;
      if (c === id) return true;
    }
    return false;
  }

  const detectedEncoder = () => detected;

  async function encoderCheck() {
    setDot(el.envDot, 'busy');
    el.envText.textContent = '正在检测编码器…';
    try {
      const enc = await bridge.invoke('detect_encoder', {});
      detected = typeof enc === 'string' ? enc : '';
      const soft = enc === window.ZM.SOFTWARE_ENCODER;
      setDot(el.envDot, soft ? '' : 'on');
      el.envText.textContent = '显卡加速：' + (soft ? '不可用' : '可用');
    } catch (e) {
      setDot(el.envDot, 'err');
      el.envText.textContent = '编码器检测失败';
      pushLog('err', '编码器检测失败: ' + errText(e));
    }
  }

  Z.encoder = { encoderCheck, failedHere, detectedEncoder };
})(window.ZMPage = window.ZMPage || {});

// Option tables and the page's starting values, published on window.ZM.
// Keys are those of the core's option records, so a value set on the page
// reaches the core under the same name. The core keeps a copy of `defaults`
// and `PRESETS` (presets_json); the browser tests hold the two equal.
//
// hideWhen: {key, is} hides a control while option `key` equals `is`;
// {key, not} while it differs from `not`. An array hides when any rule holds.
(function () {
  'use strict';

  const range = (key, label, min, max, step, unit, digits, def) =>
    ({ key, type: 'range', label, min, max, step, unit, digits, def });

  const FISSION_GROUPS = [
    {
      id: 'visual', name: '画面变换', desc: '改变构图与几何形态，去重收益最高',
      items: [
        { key: 'scale', label: '统一分辨率', desc: '缩放到「输出质量」页设定的目标尺寸', badge: '推荐' },
        { key: 'crop', label: '中心裁剪', desc: '裁掉四周后再放大回原尺寸，制造构图偏移',
          params: [range('cropPercent', '裁剪比例', 0.5, 10, 0.5, '%', 1, 2)] },
        { key: 'zoom', label: '缩放抖动', desc: '轻微放大后裁回，画面占比发生细微变化',
          params: [range('zoomPercent', '放大比例', 0.5, 10, 0.5, '%', 1, 2)] },
        { key: 'shift', label: '画面平移', desc: '画面内容整体位移若干像素',
          params: [range('shiftPx', '位移幅度', 2, 60, 1, 'px', 0, 16)] },
        { key: 'rotate', label: '随机旋转', desc: '随机倾斜并裁掉四角黑边',
          params: [range('rotateMax', '最大角度', 0.5, 10, 0.5, '°', 1, 3)] },
        { key: 'hflip', label: '水平镜像', desc: '画面左右翻转' },
        { key: 'vflip', label: '垂直镜像', desc: '画面上下翻转' },
        { key: 'border', label: '边框填充', desc: '四周加一圈纯色边框后缩回原尺寸',
          params: [
            range('borderPx', '边框宽度', 1, 100, 1, 'px', 0, 8),
            { key: 'borderColor', type: 'color', label: '边框颜色', def: '#000000' },
          ] },
      ],
    },
    {
      id: 'color', name: '色彩调整', desc: '像素级色彩微调，人眼几乎无感但能改变直方图',
      items: [
        { key: 'eq', label: '亮度 / 对比度 / 饱和度', desc: '三通道联合微调',
          params: [
            range('brightness', '亮度', -0.1, 0.1, 0.005, '', 3, 0.02),
            range('contrast', '对比度', 0.9, 1.1, 0.005, '', 3, 1.02),
            range('saturation', '饱和度', 0.9, 1.1, 0.005, '', 3, 1.03),
          ] },
        { key: 'hue', label: '色相偏移', desc: '整体色调轻微旋转',
          params: [range('hueShift', '偏移角度', -15, 15, 0.5, '°', 1, 3)] },
        { key: 'temp', label: '色温调整', desc: '偏冷或偏暖',
          params: [range('temperature', '色温', 3000, 9000, 100, 'K', 0, 5200)] },
        { key: 'gamma', label: '伽马校正', desc: '中间调亮度曲线',
          params: [range('gammaVal', '伽马值', 0.9, 1.1, 0.005, '', 3, 1.02)] },
      ],
    },
    {
      id: 'texture', name: '画质细节', desc: '改变高频信息，针对基于纹理特征的查重',
      items: [
        { key: 'sharpen', label: '锐化', desc: '提升边缘锐度',
          params: [range('sharpenAmount', '强度', 0.1, 2, 0.05, '', 2, 0.6)] },
        { key: 'blur', label: '轻微模糊', desc: '高斯模糊，削弱高频',
          params: [range('blurSigma', '模糊半径', 0.1, 2, 0.05, '', 2, 0.4)] },
        { key: 'noise', label: '噪点颗粒', desc: '叠加随机噪点，模拟拍摄噪声',
          params: [range('noiseStrength', '强度', 1, 30, 1, '', 0, 6)] },
        { key: 'denoise', label: '视频降噪', desc: '时空降噪，抹平细节差异',
          params: [range('denoiseStrength', '强度', 0.5, 10, 0.5, '', 1, 3)] },
        { key: 'deband', label: '去色带', desc: '消除渐变区域的色带',
          params: [range('debandStrength', '强度', 0.2, 6, 0.1, '', 1, 1.5)] },
      ],
    },
    {
      id: 'style', name: '风格与质感', desc: '整体观感层面的处理',
      items: [
        { key: 'vignette', label: '暗角', desc: '四周压暗，中心突出',
          params: [range('vignetteAngle', '强度', 0.1, 1.5, 0.05, '', 2, 0.5)] },
        { key: 'grayscale', label: '黑白画面', desc: '完全去色' },
        { key: 'sepia', label: '怀旧色调', desc: '经典棕褐色调' },
      ],
    },
    {
      id: 'time', name: '时间轴', desc: '改变时长与帧序列，针对基于时间特征的查重',
      items: [
        { key: 'trim', label: '首尾裁剪', desc: '去掉开头与结尾各若干毫秒',
          params: [range('trimMs', '裁剪时长', 10, 500, 10, 'ms', 0, 40)] },
        { key: 'speed', label: '随机变速', desc: '每份副本随机取一个速度，音速同步',
          params: [
            range('speedMin', '最慢', 0.9, 1, 0.005, '', 3, 0.95),
            range('speedMax', '最快', 1, 1.1, 0.005, '', 3, 1.05),
          ] },
        { key: 'fps', label: '帧率调整', desc: '强制输出帧率',
          params: [range('fpsValue', '目标帧率', 15, 60, 1, 'fps', 0, 30)] },
      ],
    },
    {
      id: 'watermark', name: '图片水印', desc: '叠加半透明水印图；本地「图片」目录为空时自动联网下载',
      items: [
        { key: 'watermark', label: '叠加图片水印', desc: '100% 尺寸为铺满全屏拉伸，小于 100% 按比例缩放并定位',
          params: [
            range('wmOpacity', '不透明度', 0.02, 1, 0.02, '', 2, 0.1),
            range('wmScale', '尺寸', 10, 100, 5, '%', 0, 100),
            { key: 'wmRandomPos', type: 'switch', label: '随机位置', def: true },
            { key: 'wmPos', type: 'select', label: '固定位置', def: 'center',
              options: [['tl', '左上'], ['tr', '右上'], ['bl', '左下'], ['br', '右下'], ['center', '居中']],
              hideWhen: { key: 'wmRandomPos', is: true } },
          ] },
      ],
    },
    {
      id: 'audio', name: '音频处理', desc: '音轨同样参与查重比对',
      items: [
        // The fixed bitrate matters only for a re-encoded track whose bitrate
        // is not drawn, so it sits under "音频重编码" while "码率随机" is off.
        { key: 'audioReencode', label: '音频重编码', desc: '统一转为 AAC，避免直接复制音轨', badge: '推荐',
          params: [
            { key: 'audioBitrate', type: 'select', label: '固定码率', def: '128k',
              options: [['112k', '112k'], ['128k', '128k'], ['144k', '144k']],
              hideWhen: { key: 'audioBitrateRandom', is: true } },
          ] },
        { key: 'audioBitrateRandom', label: '码率随机', desc: '在 112k / 128k / 144k 之间随机' },
        { key: 'audioVolume', label: '音量微调', desc: '整体音量轻微变化',
          params: [range('volume', '音量系数', 0.9, 1.1, 0.005, '', 3, 1.02)] },
        { key: 'audioPitch', label: '音调微调', desc: '改变音高但保持语速',
          params: [range('pitch', '音调系数', 0.95, 1.05, 0.005, '', 3, 1.02)] },
        { key: 'audioSamplerate', label: '采样率调整', desc: '重采样到指定采样率',
          params: [
            { key: 'sampleRate', type: 'select', label: '采样率', def: 44100,
              options: [[22050, '22050 Hz'], [44100, '44100 Hz'], [48000, '48000 Hz']] },
          ] },
        { key: 'audioRemove', label: '移除音轨', desc: '输出完全静音的视频' },
      ],
    },
    {
      id: 'meta', name: '编码与元数据', desc: '容器层与编码层的差异',
      items: [
        { key: 'stripMetadata', label: '清除元数据', desc: '抹掉标题、编码器、拍摄信息等', badge: '推荐' },
        { key: 'gop', label: '关键帧调整', desc: '改变 GOP 长度，影响帧序列结构',
          params: [range('gopSize', '关键帧间隔', 12, 300, 4, '帧', 0, 60)] },
        { key: 'faststart', label: '快速起播', desc: 'moov 前置，便于网页边下边播', badge: '推荐' },
      ],
    },
  ];

  const PRESETS = [
    { id: 'light', name: '轻度', desc: '仅统一分辨率', on: ['scale', 'stripMetadata', 'faststart'] },
    { id: 'standard', name: '标准', desc: '裁剪 + 水印 + 变速',
      on: ['scale', 'crop', 'watermark', 'speed', 'audioReencode', 'audioBitrateRandom', 'stripMetadata', 'faststart'] },
    { id: 'strong', name: '强力', desc: '画面 + 色彩 + 时间轴',
      on: ['scale', 'crop', 'zoom', 'rotate', 'eq', 'noise', 'speed', 'watermark', 'audioReencode',
        'audioBitrateRandom', 'stripMetadata', 'gop', 'faststart'] },
    { id: 'extreme', name: '极限', desc: '全维度组合，去重最强',
      on: ['scale', 'crop', 'zoom', 'shift', 'rotate', 'hflip', 'eq', 'hue', 'temp', 'gamma', 'sharpen', 'noise',
        'vignette', 'denoise', 'trim', 'speed', 'fps', 'watermark', 'audioReencode', 'audioBitrateRandom',
        'audioVolume', 'audioPitch', 'stripMetadata', 'gop', 'faststart'] },
  ];

  const QUALITY_FIELDS = [
    {
      group: '分辨率', desc: '低于目标尺寸的视频会被等比例放大，保证不变形；只放大不缩小',
      fields: [
        { key: 'resolutionMode', type: 'select', label: '分辨率策略', def: 'min1080p',
          options: [
            ['min1080p', '不低于 1080P（竖屏 1080×1920 / 横屏 1920×1080）'],
            ['min720p', '不低于 720P（竖屏 720×1280 / 横屏 1280×720）'],
            ['min2k', '不低于 2K（竖屏 1440×2560 / 横屏 2560×1440）'],
            ['source', '保持原分辨率（不缩放）'],
            ['custom', '自定义尺寸'],
          ] },
        { key: 'customW', type: 'number', label: '宽', min: 2, max: 7680, def: 1080,
          hideWhen: { key: 'resolutionMode', not: 'custom' } },
        { key: 'customH', type: 'number', label: '高', min: 2, max: 7680, def: 1920,
          hideWhen: { key: 'resolutionMode', not: 'custom' } },
      ],
    },
    {
      group: '视频编码', desc: '自动模式使用启动时探测到的最佳硬件编码器',
      fields: [
        { key: 'encoder', type: 'select', label: '编码器', def: 'auto',
          options: [
            ['auto', '自动（优先硬件加速）'],
            ['h264_nvenc', 'NVIDIA NVENC'],
            ['h264_amf', 'AMD AMF'],
            ['h264_qsv', 'Intel Quick Sync'],
            ['libx264', 'CPU 软件编码 (libx264)'],
          ] },
        { key: 'rateMode', type: 'select', label: '码率控制', def: 'crf',
          options: [['crf', '恒定质量 (CRF/CQ)'], ['bitrate', '固定码率']] },
        { key: 'crf', type: 'range', label: '质量值', min: 0, max: 40, step: 1, def: 23,
          hideWhen: { key: 'rateMode', not: 'crf' } },
        { key: 'bitrate', type: 'text', label: '目标码率', def: '8M',
          hideWhen: { key: 'rateMode', not: 'bitrate' } },
        { key: 'preset', type: 'select', label: '编码速度', def: 'medium',
          options: [
            ['fast', '快速（体积略大）'], ['medium', '均衡'], ['slow', '慢速（体积更小）'], ['quality', '最慢（质量最好）'],
          ] },
        { key: 'pixFmt', type: 'select', label: '像素格式', def: 'yuv420p',
          options: [['yuv420p', 'yuv420p（兼容性最好）'], ['yuv422p', 'yuv422p'], ['yuv444p', 'yuv444p']] },
      ],
    },
    {
      group: '音频与容器', desc: '',
      fields: [
        { key: 'audioCodec', type: 'select', label: '音频编码', def: 'aac',
          options: [['aac', 'AAC 重编码'], ['none', '不输出音轨']] },
        { key: 'audioBitrate', type: 'select', label: '音频码率', def: '128k',
          options: [['96k', '96k'], ['112k', '112k'], ['128k', '128k'], ['144k', '144k'], ['192k', '192k']],
          hideWhen: { key: 'audioCodec', is: 'none' } },
        { key: 'container', type: 'select', label: '输出容器', def: 'keep',
          options: [['keep', '与源文件一致'], ['mp4', '统一 MP4'], ['mkv', '统一 MKV']] },
      ],
    },
  ];

  const CONVERT_MODES = [
    { id: 'blur', name: '模糊背景', desc: '完整画面居中，两侧/上下用放大模糊的画面填充' },
    { id: 'color', name: '纯色背景', desc: '完整画面居中，四周填充纯色' },
    { id: 'crop', name: '居中裁剪', desc: '放大铺满后裁掉溢出部分，画面无黑边但有内容损失' },
    { id: 'stretch', name: '拉伸铺满', desc: '直接拉伸到目标比例，会明显变形' },
    { id: 'rotate', name: '旋转 90°', desc: '先旋转 90° 再裁剪铺满，画面不损失但方向旋转' },
  ];

  function ratioOptions(direction) {
    if (direction === 'toLandscape') {
      return [['16:9', '16:9（标准宽屏）'], ['4:3', '4:3'], ['21:9', '21:9（超宽）'], ['custom', '自定义']];
    }
    return [['9:16', '9:16（标准竖屏）'], ['3:4', '3:4'], ['4:5', '4:5'], ['custom', '自定义']];
  }

  // The order of the members follows the core's option records, so the
  // stored object and the configuration read the same way as the core writes.
  const fission = {
    scale: true,
    crop: true, cropPercent: 2,
    zoom: false, zoomPercent: 2,
    hflip: false, vflip: false,
    rotate: false, rotateMax: 3,
    shift: false, shiftPx: 16,
    border: false, borderPx: 8, borderColor: '#000000',
    eq: false, brightness: 0.02, contrast: 1.02, saturation: 1.03,
    hue: false, hueShift: 3,
    temp: false, temperature: 5200,
    gamma: false, gammaVal: 1.02,
    sharpen: false, sharpenAmount: 0.6,
    blur: false, blurSigma: 0.4,
    noise: false, noiseStrength: 6,
    vignette: false, vignetteAngle: 0.5,
    denoise: false, denoiseStrength: 3,
    deband: false, debandStrength: 1.5,
    grayscale: false, sepia: false,
    speed: true, speedMin: 0.95, speedMax: 1.05,
    fps: false, fpsValue: 30,
    trim: false, trimMs: 40,
    watermark: true, wmOpacity: 0.1, wmScale: 100, wmRandomPos: true, wmPos: 'center',
    audioReencode: true, audioBitrateRandom: true, audioBitrate: '128k',
    audioVolume: false, volume: 1.02,
    audioPitch: false, pitch: 1.02,
    audioSamplerate: false, sampleRate: 44100,
    audioRemove: false,
    stripMetadata: true,
    gop: false, gopSize: 60,
    faststart: true,
  };

  const quality = {};
  for (const g of QUALITY_FIELDS) for (const f of g.fields) quality[f.key] = f.def;

  const convertDefaults = (direction) => {
    const portrait = direction !== 'toLandscape';
    return {
      direction: portrait ? 'toPortrait' : 'toLandscape',
      mode: 'blur',
      ratio: portrait ? '9:16' : '16:9',
      customRatioW: portrait ? 9 : 16,
      customRatioH: portrait ? 16 : 9,
      bgColor: '#000000',
      blurSigma: 20,
      resolution: '1080p',
    };
  };

  const defaults = {
    fissionCount: 2,
    fission,
    quality,
    convert: { toPortrait: convertDefaults('toPortrait'), toLandscape: convertDefaults('toLandscape') },
  };

  const deepFreeze = (o) => {
    Object.values(o).forEach((v) => { if (v && typeof v === 'object') deepFreeze(v); });
    return Object.freeze(o);
  };

  window.ZM = deepFreeze({ FISSION_GROUPS, PRESETS, QUALITY_FIELDS, CONVERT_MODES, ratioOptions, defaults });
})();

#include "options/fission_items.h"

namespace fissora {

const std::vector<FissionGroup>& fission_groups() {
  static const std::vector<FissionGroup> groups = {
      {"visual", "画面变换", "改变构图与几何形态，去重收益最高",
       {
           {"scale", "统一分辨率", "缩放到「输出质量」页设定的目标尺寸", "推荐", "统一分辨率", 1, {}},
           {"crop", "中心裁剪", "裁掉四周后再放大回原尺寸，制造构图偏移", "", "中心裁剪", 2,
            {range("cropPercent", "裁剪比例", 0.5, 10, 0.5, "%", 1)}},
           {"zoom", "缩放抖动", "轻微放大后裁回，画面占比发生细微变化", "", "缩放抖动", 3,
            {range("zoomPercent", "放大比例", 0.5, 10, 0.5, "%", 1)}},
           {"shift", "画面平移", "画面内容整体位移若干像素", "", "画面平移", 4,
            {range("shiftPx", "位移幅度", 2, 60, 1, "px", 0)}},
           {"rotate", "随机旋转", "随机倾斜并裁掉四角黑边", "", "随机旋转", 5,
            {range("rotateMax", "最大角度", 0.5, 10, 0.5, "°", 1)}},
           {"hflip", "水平镜像", "画面左右翻转", "", "水平镜像", 6, {}},
           {"vflip", "垂直镜像", "画面上下翻转", "", "垂直镜像", 7, {}},
           {"border", "边框填充", "四周加一圈纯色边框后缩回原尺寸", "", "边框填充", 8,
            {range("borderPx", "边框宽度", 1, 100, 1, "px", 0), simple("borderColor", "color", "边框颜色")}},
       }},
      {"color", "色彩调整", "像素级色彩微调，人眼几乎无感但能改变直方图",
       {
           {"eq", "亮度 / 对比度 / 饱和度", "三通道联合微调", "", "色彩微调", 9,
            {range("brightness", "亮度", -0.1, 0.1, 0.005, "", 3), range("contrast", "对比度", 0.9, 1.1, 0.005, "", 3),
             range("saturation", "饱和度", 0.9, 1.1, 0.005, "", 3)}},
           {"hue", "色相偏移", "整体色调轻微旋转", "", "色相偏移", 10,
            {range("hueShift", "偏移角度", -15, 15, 0.5, "°", 1)}},
           {"temp", "色温调整", "偏冷或偏暖", "", "色温调整", 11,
            {range("temperature", "色温", 3000, 9000, 100, "K", 0)}},
           {"gamma", "伽马校正", "中间调亮度曲线", "", "伽马校正", 12,
            {range("gammaVal", "伽马值", 0.9, 1.1, 0.005, "", 3)}},
       }},
      {"texture", "画质细节", "改变高频信息，针对基于纹理特征的查重",
       {
           {"sharpen", "锐化", "提升边缘锐度", "", "锐化", 13, {range("sharpenAmount", "强度", 0.1, 2, 0.05, "", 2)}},
           {"blur", "轻微模糊", "高斯模糊，削弱高频", "", "轻微模糊", 14,
            {range("blurSigma", "模糊半径", 0.1, 2, 0.05, "", 2)}},
           {"noise", "噪点颗粒", "叠加随机噪点，模拟拍摄噪声", "", "噪点颗粒", 15,
            {range("noiseStrength", "强度", 1, 30, 1, "", 0)}},
           {"denoise", "视频降噪", "时空降噪，抹平细节差异", "", "视频降噪", 17,
            {range("denoiseStrength", "强度", 0.5, 10, 0.5, "", 1)}},
           {"deband", "去色带", "消除渐变区域的色带", "", "去色带", 18,
            {range("debandStrength", "强度", 0.2, 6, 0.1, "", 1)}},
       }},
      {"style", "风格与质感", "整体观感层面的处理",
       {
           {"vignette", "暗角", "四周压暗，中心突出", "", "暗角", 16,
            {range("vignetteAngle", "强度", 0.1, 1.5, 0.05, "", 2)}},
           {"grayscale", "黑白画面", "完全去色", "", "黑白", 19, {}},
           {"sepia", "怀旧色调", "经典棕褐色调", "", "怀旧色调", 20, {}},
       }},
      {"time", "时间轴", "改变时长与帧序列，针对基于时间特征的查重",
       {
           {"trim", "首尾裁剪", "去掉开头与结尾各若干毫秒", "", "首尾裁剪", 21,
            {range("trimMs", "裁剪时长", 10, 500, 10, "ms", 0)}},
           {"speed", "随机变速", "每份副本随机取一个速度，音速同步", "", "随机变速", 22,
            {range("speedMin", "最慢", 0.9, 1, 0.005, "", 3), range("speedMax", "最快", 1, 1.1, 0.005, "", 3)}},
           {"fps", "帧率调整", "强制输出帧率", "", "帧率调整", 23, {range("fpsValue", "目标帧率", 15, 60, 1, "fps", 0)}},
       }},
      {"watermark", "图片水印", "叠加半透明水印图；本地「图片」目录为空时自动联网下载",
       {
           {"watermark", "叠加图片水印", "100% 尺寸为铺满全屏拉伸，小于 100% 按比例缩放并定位", "", "图片水印", 24,
            {range("wmOpacity", "不透明度", 0.02, 1, 0.02, "", 2), range("wmScale", "尺寸", 10, 100, 5, "%", 0),
             simple("wmRandomPos", "switch", "随机位置"),
             select("wmPos", "固定位置", choices::wm_position(), {hide_while("wmRandomPos", "true")})}},
       }},
      {"audio", "音频处理", "音轨同样参与查重比对",
       {
           // The fixed bitrate matters only for a re-encoded track whose
           // bitrate is not drawn, so it sits under "音频重编码" while "码率随机" is off.
           {"audioReencode", "音频重编码", "统一转为 AAC，避免直接复制音轨", "推荐", "", 0,
            {select("audioBitrate", "固定码率", choices::fission_audio_bitrate(),
                    {hide_while("audioBitrateRandom", "true")})}},
           {"audioBitrateRandom", "码率随机", "在 112k / 128k / 144k 之间随机", "", "", 0, {}},
           {"audioVolume", "音量微调", "整体音量轻微变化", "", "音量微调", 25,
            {range("volume", "音量系数", 0.9, 1.1, 0.005, "", 3)}},
           {"audioPitch", "音调微调", "改变音高但保持语速", "", "音调微调", 26,
            {range("pitch", "音调系数", 0.95, 1.05, 0.005, "", 3)}},
           {"audioSamplerate", "采样率调整", "重采样到指定采样率", "", "采样率调整", 27,
            {select("sampleRate", "采样率", choices::sample_rate())}},
           {"audioRemove", "移除音轨", "输出完全静音的视频", "", "移除音轨", 28, {}},
       }},
      {"meta", "编码与元数据", "容器层与编码层的差异",
       {
           {"stripMetadata", "清除元数据", "抹掉标题、编码器、拍摄信息等", "推荐", "清除元数据", 29, {}},
           {"gop", "关键帧调整", "改变 GOP 长度，影响帧序列结构", "", "关键帧调整", 30,
            {range("gopSize", "关键帧间隔", 12, 300, 4, "帧", 0)}},
           {"faststart", "快速起播", "moov 前置，便于网页边下边播", "推荐", "", 0, {}},
       }},
  };
  return groups;
}

}  // namespace fissora

/*
 * Builds the option records once, joins each row with its member's declared type and default, and
 * serves lookups and range holds from the result. table() lists the rows by hand. declarations()
 * reads each member's type name and default from the job configuration's field lists and
 * default-constructed option structs. joined() pairs the two and aborts unless rows and members
 * match one to one. option_records() keeps the joined vector in a function-local static, and
 * find_option_record indexes pointers into that vector, so every lookup relies on it never being
 * rebuilt or resized.
 */
#include "options/option_record.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <type_traits>
#include <utility>

#include "options/job_config.h"

namespace fissora {

namespace {

// The largest whole number a seed keeps through the page's JSON (JavaScript's
// numbers are doubles); the job's own seeds are far below it.
constexpr double kMaxSeed = 9'007'199'254'740'991.0;

// Fission rows come in card order, with each item ("item" control) followed by the parameters that
// name it in .item. Both the page and the run log take that order from here. Rows with an empty
// control, such as the seed and the conversion direction, mode, ratio and tier, are still
// required, because joined() aborts for any declared member that has no row.
std::vector<OptionRecord> table() {
  using R = OptionRecord;
  // Hide values are JSON text that is parsed when the schema is written, so a boolean is written
  // bare: "true" becomes the JSON value true.
  const auto yes = "true";
  // A JSON string keeps its quotes. hide_unless("ratio", custom) therefore compares against the
  // string custom, whereas the bare word custom is not valid JSON and would make the schema's
  // parse throw.
  const auto custom = "\"custom\"";
  // clang-format off
  return {
      // Picture: framing.
      R{.record = "fission", .id = "scale", .control = "item", .label = "统一分辨率", .group = "visual",
        .desc = "缩放到「输出质量」页设定的目标尺寸", .badge = "推荐", .log = "统一分辨率"},
      R{.record = "fission", .id = "crop", .control = "item", .label = "中心裁剪", .group = "visual",
        .desc = "裁掉四周后再放大回原尺寸，制造构图偏移", .log = "中心裁剪"},
      R{.record = "fission", .id = "cropPercent", .control = "range", .label = "裁剪比例",
        .min = 0.5, .max = 10, .step = 0.5, .unit = "%", .digits = 1, .item = "crop"},
      R{.record = "fission", .id = "zoom", .control = "item", .label = "缩放抖动", .group = "visual",
        .desc = "轻微放大后裁回，画面占比发生细微变化", .log = "缩放抖动"},
      R{.record = "fission", .id = "zoomPercent", .control = "range", .label = "放大比例",
        .min = 0.5, .max = 10, .step = 0.5, .unit = "%", .digits = 1, .item = "zoom"},
      R{.record = "fission", .id = "shift", .control = "item", .label = "画面平移", .group = "visual",
        .desc = "画面内容整体位移若干像素", .log = "画面平移"},
      R{.record = "fission", .id = "shiftPx", .control = "range", .label = "位移幅度",
        .min = 2, .max = 60, .step = 1, .unit = "px", .digits = 0, .item = "shift"},
      R{.record = "fission", .id = "rotate", .control = "item", .label = "随机旋转", .group = "visual",
        .desc = "随机倾斜并裁掉四角黑边", .log = "随机旋转"},
      R{.record = "fission", .id = "rotateMax", .control = "range", .label = "最大角度",
        .min = 0.5, .max = 10, .step = 0.5, .unit = "°", .digits = 1, .item = "rotate"},
      R{.record = "fission", .id = "hflip", .control = "item", .label = "水平镜像", .group = "visual",
        .desc = "画面左右翻转", .log = "水平镜像"},
      R{.record = "fission", .id = "vflip", .control = "item", .label = "垂直镜像", .group = "visual",
        .desc = "画面上下翻转", .log = "垂直镜像"},
      R{.record = "fission", .id = "border", .control = "item", .label = "边框填充", .group = "visual",
        .desc = "四周加一圈纯色边框后缩回原尺寸", .log = "边框填充"},
      R{.record = "fission", .id = "borderPx", .control = "range", .label = "边框宽度",
        .min = 1, .max = 100, .step = 1, .unit = "px", .digits = 0, .item = "border"},
      R{.record = "fission", .id = "borderColor", .control = "color", .label = "边框颜色", .item = "border"},

      // Colour.
      R{.record = "fission", .id = "eq", .control = "item", .label = "亮度 / 对比度 / 饱和度", .group = "color",
        .desc = "三通道联合微调", .log = "色彩微调", .leaves_rendition = true},
      R{.record = "fission", .id = "brightness", .control = "range", .label = "亮度",
        .min = -0.1, .max = 0.1, .step = 0.005, .unit = "", .digits = 3, .item = "eq"},
      R{.record = "fission", .id = "contrast", .control = "range", .label = "对比度",
        .min = 0.9, .max = 1.1, .step = 0.005, .unit = "", .digits = 3, .item = "eq"},
      R{.record = "fission", .id = "saturation", .control = "range", .label = "饱和度",
        .min = 0.9, .max = 1.1, .step = 0.005, .unit = "", .digits = 3, .item = "eq"},
      R{.record = "fission", .id = "hue", .control = "item", .label = "色相偏移", .group = "color",
        .desc = "整体色调轻微旋转", .log = "色相偏移", .leaves_rendition = true},
      R{.record = "fission", .id = "hueShift", .control = "range", .label = "偏移角度",
        .min = -15, .max = 15, .step = 0.5, .unit = "°", .digits = 1, .item = "hue"},
      R{.record = "fission", .id = "temp", .control = "item", .label = "色温调整", .group = "color",
        .desc = "偏冷或偏暖", .log = "色温调整", .leaves_rendition = true},
      R{.record = "fission", .id = "temperature", .control = "range", .label = "色温",
        .min = 3000, .max = 9000, .step = 100, .unit = "K", .digits = 0, .item = "temp"},
      R{.record = "fission", .id = "gamma", .control = "item", .label = "伽马校正", .group = "color",
        .desc = "中间调亮度曲线", .log = "伽马校正", .leaves_rendition = true},
      R{.record = "fission", .id = "gammaVal", .control = "range", .label = "伽马值",
        .min = 0.9, .max = 1.1, .step = 0.005, .unit = "", .digits = 3, .item = "gamma"},

      // Texture.
      R{.record = "fission", .id = "sharpen", .control = "item", .label = "锐化", .group = "texture",
        .desc = "提升边缘锐度", .log = "锐化", .leaves_rendition = true},
      R{.record = "fission", .id = "sharpenAmount", .control = "range", .label = "强度",
        .min = 0.1, .max = 2, .step = 0.05, .unit = "", .digits = 2, .item = "sharpen"},
      R{.record = "fission", .id = "blur", .control = "item", .label = "轻微模糊", .group = "texture",
        .desc = "高斯模糊，削弱高频", .log = "轻微模糊", .leaves_rendition = true},
      R{.record = "fission", .id = "blurSigma", .control = "range", .label = "模糊半径",
        .min = 0.1, .max = 2, .step = 0.05, .unit = "", .digits = 2, .item = "blur"},
      R{.record = "fission", .id = "noise", .control = "item", .label = "噪点颗粒", .group = "texture",
        .desc = "叠加随机噪点，模拟拍摄噪声", .log = "噪点颗粒", .leaves_rendition = true},
      R{.record = "fission", .id = "noiseStrength", .control = "range", .label = "强度",
        .min = 1, .max = 30, .step = 1, .unit = "", .digits = 0, .item = "noise"},
      // The vignette sits in the style group but is logged among the texture steps.
      R{.record = "fission", .id = "vignette", .control = "item", .label = "暗角", .group = "style",
        .desc = "四周压暗，中心突出", .log = "暗角", .leaves_rendition = true},
      R{.record = "fission", .id = "vignetteAngle", .control = "range", .label = "强度",
        .min = 0.1, .max = 1.5, .step = 0.05, .unit = "", .digits = 2, .item = "vignette"},
      R{.record = "fission", .id = "denoise", .control = "item", .label = "视频降噪", .group = "texture",
        .desc = "时空降噪，抹平细节差异", .log = "视频降噪", .leaves_rendition = true},
      R{.record = "fission", .id = "denoiseStrength", .control = "range", .label = "强度",
        .min = 0.5, .max = 10, .step = 0.5, .unit = "", .digits = 1, .item = "denoise"},
      R{.record = "fission", .id = "deband", .control = "item", .label = "去色带", .group = "texture",
        .desc = "消除渐变区域的色带", .log = "去色带", .leaves_rendition = true},
      R{.record = "fission", .id = "debandStrength", .control = "range", .label = "强度",
        .min = 0.2, .max = 6, .step = 0.1, .unit = "", .digits = 1, .item = "deband"},

      // Style.
      R{.record = "fission", .id = "grayscale", .control = "item", .label = "黑白画面", .group = "style",
        .desc = "完全去色", .log = "黑白", .leaves_rendition = true},
      R{.record = "fission", .id = "sepia", .control = "item", .label = "怀旧色调", .group = "style",
        .desc = "经典棕褐色调", .log = "怀旧色调", .leaves_rendition = true},

      // Time.
      R{.record = "fission", .id = "trim", .control = "item", .label = "首尾裁剪", .group = "time",
        .desc = "去掉开头与结尾各若干毫秒", .log = "首尾裁剪"},
      R{.record = "fission", .id = "trimMs", .control = "range", .label = "裁剪时长",
        .min = 10, .max = 500, .step = 10, .unit = "ms", .digits = 0, .item = "trim"},
      R{.record = "fission", .id = "speed", .control = "item", .label = "随机变速", .group = "time",
        .desc = "每份副本随机取一个速度，音速同步", .log = "随机变速"},
      R{.record = "fission", .id = "speedMin", .control = "range", .label = "最慢",
        .min = 0.9, .max = 1, .step = 0.005, .unit = "", .digits = 3, .item = "speed"},
      R{.record = "fission", .id = "speedMax", .control = "range", .label = "最快",
        .min = 1, .max = 1.1, .step = 0.005, .unit = "", .digits = 3, .item = "speed"},
      R{.record = "fission", .id = "fps", .control = "item", .label = "帧率调整", .group = "time",
        .desc = "强制输出帧率", .log = "帧率调整"},
      R{.record = "fission", .id = "fpsValue", .control = "range", .label = "目标帧率",
        .min = 15, .max = 60, .step = 1, .unit = "fps", .digits = 0, .item = "fps"},

      // Watermark.
      R{.record = "fission", .id = "watermark", .control = "item", .label = "叠加图片水印", .group = "watermark",
        .desc = "100% 尺寸为铺满全屏拉伸，小于 100% 按比例缩放并定位", .log = "图片水印", .leaves_rendition = true},
      R{.record = "fission", .id = "wmOpacity", .control = "range", .label = "不透明度",
        .min = 0.02, .max = 1, .step = 0.02, .unit = "", .digits = 2, .item = "watermark"},
      R{.record = "fission", .id = "wmScale", .control = "range", .label = "尺寸",
        .min = 10, .max = 100, .step = 5, .unit = "%", .digits = 0, .item = "watermark"},
      R{.record = "fission", .id = "wmRandomPos", .control = "switch", .label = "随机位置", .item = "watermark"},
      R{.record = "fission", .id = "wmPos", .control = "select", .label = "固定位置",
        .choices = &choices::wm_position(), .hide = {hide_while("wmRandomPos", yes)}, .item = "watermark"},

      // Sound. The fixed bitrate matters only for a re-encoded track whose
      // bitrate is not drawn, so it sits under "音频重编码" while "码率随机" is off.
      R{.record = "fission", .id = "audioReencode", .control = "item", .label = "音频重编码", .group = "audio",
        .desc = "统一转为 AAC，避免直接复制音轨", .badge = "推荐"},
      R{.record = "fission", .id = "audioBitrate", .control = "select", .label = "固定码率",
        .choices = &choices::fission_audio_bitrate(), .hide = {hide_while("audioBitrateRandom", yes)},
        .item = "audioReencode"},
      R{.record = "fission", .id = "audioBitrateRandom", .control = "item", .label = "码率随机", .group = "audio",
        .desc = "在 112k / 128k / 144k 之间随机"},
      R{.record = "fission", .id = "audioVolume", .control = "item", .label = "音量微调", .group = "audio",
        .desc = "整体音量轻微变化", .log = "音量微调"},
      R{.record = "fission", .id = "volume", .control = "range", .label = "音量系数",
        .min = 0.9, .max = 1.1, .step = 0.005, .unit = "", .digits = 3, .item = "audioVolume"},
      R{.record = "fission", .id = "audioPitch", .control = "item", .label = "音调微调", .group = "audio",
        .desc = "改变音高但保持语速", .log = "音调微调"},
      R{.record = "fission", .id = "pitch", .control = "range", .label = "音调系数",
        .min = 0.95, .max = 1.05, .step = 0.005, .unit = "", .digits = 3, .item = "audioPitch"},
      R{.record = "fission", .id = "audioSamplerate", .control = "item", .label = "采样率调整", .group = "audio",
        .desc = "重采样到指定采样率", .log = "采样率调整"},
      // The page offers a few rates; a rate written elsewhere is held to what FFmpeg resamples to.
      R{.record = "fission", .id = "sampleRate", .control = "select", .label = "采样率",
        .min = 8000, .max = 192000, .choices = &choices::sample_rate(), .item = "audioSamplerate"},
      R{.record = "fission", .id = "audioRemove", .control = "item", .label = "移除音轨", .group = "audio",
        .desc = "输出完全静音的视频", .log = "移除音轨"},

      // Container and encoding.
      R{.record = "fission", .id = "stripMetadata", .control = "item", .label = "清除元数据", .group = "meta",
        .desc = "抹掉标题、编码器、拍摄信息等", .badge = "推荐", .log = "清除元数据"},
      R{.record = "fission", .id = "gop", .control = "item", .label = "关键帧调整", .group = "meta",
        .desc = "改变 GOP 长度，影响帧序列结构", .log = "关键帧调整"},
      R{.record = "fission", .id = "gopSize", .control = "range", .label = "关键帧间隔",
        .min = 12, .max = 300, .step = 4, .unit = "帧", .digits = 0, .item = "gop"},
      R{.record = "fission", .id = "faststart", .control = "item", .label = "快速起播", .group = "meta",
        .desc = "moov 前置，便于网页边下边播", .badge = "推荐"},

      // Distinct copies.
      R{.record = "fission", .id = "diversity", .control = "item", .label = "逐份差异化", .group = "distinct",
        .desc = "每份随机构图、镜像、倾斜、色温与帧率，并改变音调、音色与声音起点，避免副本之间被判为同一视频或同源音频",
        .log = "逐份差异化", .cli = "--diversity"},
      R{.record = "fission", .id = "verify", .control = "item", .label = "成品查重", .group = "distinct",
        .desc = "每份完成后与素材及同批副本比对视频签名，日志中给出结果与 SSIM", .log = "成品查重", .cli = "--verify"},
      R{.record = "fission", .id = "seed", .min = 0, .max = kMaxSeed, .past = PastRange::Refuse, .cli = "--seed"},

      // Copies per source.
      R{.record = "kind", .id = "fission", .control = "number", .label = "裂变份数", .min = 1, .max = 99,
        .past = PastRange::Refuse, .desc = "同一个素材重复制作几轮，每轮参数独立随机", .cli = "--copies"},

      // Output quality.
      R{.record = "quality", .id = "resolutionMode", .control = "select", .label = "分辨率策略",
        .choices = &choices::resolution_mode(), .group = "分辨率"},
      R{.record = "quality", .id = "customW", .control = "number", .label = "宽", .min = 2, .max = 7680,
        .past = PastRange::Refuse, .hide = {hide_unless("resolutionMode", custom)}, .group = "分辨率"},
      R{.record = "quality", .id = "customH", .control = "number", .label = "高", .min = 2, .max = 7680,
        .past = PastRange::Refuse, .hide = {hide_unless("resolutionMode", custom)}, .group = "分辨率"},
      R{.record = "quality", .id = "encoder", .control = "select", .label = "编码器", .choices = &choices::encoder(),
        .group = "视频编码"},
      R{.record = "quality", .id = "rateMode", .control = "select", .label = "码率控制",
        .choices = &choices::rate_mode(), .group = "视频编码"},
      R{.record = "quality", .id = "crf", .control = "range", .label = "质量值", .min = 0, .max = 40, .step = 1,
        .hide = {hide_unless("rateMode", "\"crf\"")}, .group = "视频编码"},
      R{.record = "quality", .id = "bitrate", .control = "text", .label = "目标码率",
        .hide = {hide_unless("rateMode", "\"bitrate\"")}, .group = "视频编码"},
      R{.record = "quality", .id = "preset", .control = "select", .label = "编码速度",
        .choices = &choices::encode_preset(), .group = "视频编码"},
      R{.record = "quality", .id = "pixFmt", .control = "select", .label = "像素格式", .choices = &choices::pix_fmt(),
        .group = "视频编码"},
      R{.record = "quality", .id = "audioCodec", .control = "select", .label = "音频编码",
        .choices = &choices::audio_codec(), .group = "音频与容器"},
      R{.record = "quality", .id = "audioBitrate", .control = "select", .label = "音频码率",
        .choices = &choices::quality_audio_bitrate(), .hide = {hide_while("audioCodec", "\"none\"")},
        .group = "音频与容器"},
      R{.record = "quality", .id = "container", .control = "select", .label = "输出容器",
        .choices = &choices::container(), .group = "音频与容器"},

      // Orientation conversion: the direction, mode and tier have pages of
      // their own (their choice tables); the ratio's table goes by direction.
      R{.record = "convert", .id = "direction", .choices = &choices::direction()},
      R{.record = "convert", .id = "mode", .choices = &choices::convert_mode()},
      R{.record = "convert", .id = "ratio"},
      R{.record = "convert", .id = "customRatioW", .control = "number", .label = "自定义宽比", .min = 1, .max = 100,
        .past = PastRange::Take, .hide = {hide_unless("ratio", custom)}, .group = "size"},
      R{.record = "convert", .id = "customRatioH", .control = "number", .label = "自定义高比", .min = 1, .max = 100,
        .past = PastRange::Take, .hide = {hide_unless("ratio", custom)}, .group = "size"},
      R{.record = "convert", .id = "blurSigma", .control = "range", .label = "模糊强度",
        .min = 2, .max = 60, .step = 1, .unit = "", .digits = 0, .group = "模糊背景参数"},
      R{.record = "convert", .id = "bgColor", .control = "color", .label = "背景色", .group = "背景颜色"},
      R{.record = "convert", .id = "resolution", .choices = &choices::tier()},
  };
  // clang-format on
}

// Maps a declared C++ type to the name the joined record carries in `type`. Any type other than
// bool, int32_t, double and uint64_t is reported as "string", so a member of another numeric type
// would be labelled "string" until a branch is added here.
template <class T>
std::string_view type_name() {
  if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (std::is_same_v<T, int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, double>) return "f64";
  else if constexpr (std::is_same_v<T, uint64_t>) return "u64";
  else return "string";
}

// The declared type and default of every member, by record and name.
using Key = std::pair<std::string_view, std::string_view>;
// Builds the map from (record, member) to (type name, default). Each default is whatever to_json
// writes for a default-constructed options struct, and the macros' def argument is not used here.
// A member that to_json names differently from its field list makes j.at throw.
std::map<Key, std::pair<std::string_view, nlohmann::ordered_json>> declarations() {
  // Keys are string_views of the stringised member names and fixed record names, which are
  // literals, so the map never dangles.
  std::map<Key, std::pair<std::string_view, nlohmann::ordered_json>> m;
  {
    // Serialised once per record so each member's default can be read by name. j.at throws if a
    // listed field is missing from the output, so a field list and its to_json must name the same
    // members.
    const auto j = to_json(FissionOptions{});
// Expands once per field, turning the name into a string for the key. emplace keeps the first
// entry, so a name listed twice leaves only one declaration, and the second table row for it then
// aborts in joined().
#define FISSORA_ADD(type, name, def) m.emplace(Key{"fission", #name}, std::pair{type_name<type>(), j.at(#name)});
    FISSORA_FISSION_FIELDS(FISSORA_ADD)
#undef FISSORA_ADD
  }
  {
    const auto j = to_json(ConvertOptions{});
// Same pattern for the conversion record. Its keys can share names with fission members
// (blurSigma); the record part of the key keeps them apart.
#define FISSORA_ADD(type, name, def) m.emplace(Key{"convert", #name}, std::pair{type_name<type>(), j.at(#name)});
    FISSORA_CONVERT_FIELDS(FISSORA_ADD)
#undef FISSORA_ADD
  }
  {
    const auto j = to_json(QualityOptions{});
// Same pattern for the quality record. Its audioBitrate is a separate member from the fission
// audioBitrate because the record name differs.
#define FISSORA_ADD(type, name, def) m.emplace(Key{"quality", #name}, std::pair{type_name<type>(), j.at(#name)});
    FISSORA_QUALITY_FIELDS(FISSORA_ADD)
#undef FISSORA_ADD
  }
  // The copy count belongs to no field list, so it is added by hand under record "kind" with type
  // u64. Its default is read straight from a default-constructed FissionKind rather than through
  // to_json.
  m.emplace(Key{"kind", "fission"}, std::pair{type_name<uint64_t>(), nlohmann::ordered_json(FissionKind{}.fission)});
  return m;
}

// Copies the table and consumes the declarations. Each row finds its member and erases it, so a
// second row for the same member finds nothing and aborts. Any declaration still left at the end
// has no row and aborts too. Passing both checks means rows and members correspond one to one.
std::vector<OptionRecord> joined() {
  auto records = table();
  auto decl = declarations();
  for (auto& r : records) {
    auto it = decl.find(Key{r.record, r.id});
    if (it == decl.end()) std::abort();   // a record of no member: caught by every test run
    // type and def are filled only here; every row of table() leaves them empty.
    r.type = it->second.first;
    r.def = it->second.second;
    decl.erase(it);
  }
  // Runs after the loop, so only members that no row claimed remain in decl.
  if (!decl.empty()) std::abort();        // a member without a record
  return records;
}

}  // namespace

// Clamps to [min, max] whatever the record's past rule is; the past field is never read here. For
// example, cropPercent 12 gives 10 and 0.2 gives 0.5. A select with bounds is held too: sampleRate
// 200000 gives 192000.
double OptionRecord::hold(double x) const {
  // Records with only one bound, or none, such as borderColor, return x unchanged.
  if (!has_range()) return x;
  return std::clamp(x, *min, *max);
}

// Built on the first call and kept for the rest of the program. Function-local static
// initialisation runs once even with concurrent first calls. Pointers to its elements stay valid
// because nothing changes the vector afterwards.
const std::vector<OptionRecord>& option_records() {
  static const std::vector<OptionRecord> records = joined();
  return records;
}

const OptionRecord* find_option_record(std::string_view record, std::string_view id) {
  // Built on first use from option_records(), holding pointers into that static vector. The keys
  // reuse each record's own string_views, which view literals from table(), so they stay valid for
  // every lookup.
  static const std::map<Key, const OptionRecord*> index = [] {
    std::map<Key, const OptionRecord*> m;
    // Keys are unique here because joined() has already aborted on any duplicate row.
    for (const auto& r : option_records()) m.emplace(Key{r.record, r.id}, &r);
    return m;
  }();
  // Lookup is by (record, id). An unknown id, or a real member asked under the wrong record such
  // as ("quality", "seed"), returns null rather than aborting.
  auto it = index.find(Key{record, id});
  return it == index.end() ? nullptr : it->second;
}

// For members every build has: a miss aborts, so callers never check for null and an unknown name
// fails on first use.
const OptionRecord& option_record(std::string_view record, std::string_view id) {
  const OptionRecord* r = find_option_record(record, id);
  if (!r) std::abort();
  return *r;
}

// Same clamp as OptionRecord::hold, looked up by name; an unknown member aborts through
// option_record. For example, held("fission", "hueShift", -20) gives -15.
double held(std::string_view record, std::string_view id, double x) { return option_record(record, id).hold(x); }

// Clamps in integers so x is never converted to double, and values beyond 2^53 compare without
// rounding. The seed's upper bound 9007199254740991 converts from double exactly.
int64_t held_int(std::string_view record, std::string_view id, int64_t x) {
  const OptionRecord& r = option_record(record, id);
  // A record without both bounds returns x as given, like hold.
  if (!r.has_range()) return x;
  // The casts truncate the bounds toward zero. For customW (2 … 7680), x = 10000 gives 7680 and x
  // = -5 gives 2. A fractional bound such as 0.5 would become 0.
  return std::clamp<int64_t>(x, static_cast<int64_t>(*r.min), static_cast<int64_t>(*r.max));
}

}  // namespace fissora

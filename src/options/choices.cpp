/*
 * Holds the fixed words that job options accept, as one lazily built ChoiceSet per option. Each
 * set names the record it belongs to ("quality", "fission" or "convert"), its key there, its
 * choices and a fallback id, which is empty for open sets. find matches exactly, while resolve and
 * resolved_id also apply the fallback. all() lists every set, and unknown_word_warnings uses that
 * list to check a JobConfig's JSON form. It reports each word a set does not know and names the
 * choice used in its place. cli_word turns a camel-case id into a dashed lower-case word.
 */
#include "options/choices.h"

#include <nlohmann/json.hpp>

namespace fissora {

// Linear and case-sensitive: "TL" does not match "tl".
const Choice* ChoiceSet::find(std::string_view word) const {
  for (const auto& c : choices)
    if (c.id == word) return &c;
  return nullptr;
}

const Choice* ChoiceSet::resolve(std::string_view word) const {
  if (const Choice* c = find(word)) return c;
  // With no fallback an unknown word resolves to null, and a fallback is looked up like any word.
  return fallback.empty() ? nullptr : find(fallback);
}

std::string_view ChoiceSet::resolved_id(std::string_view word) const {
  const Choice* c = resolve(word);
  // wmPos "middle" gives "tl". sampleRate "32000" has no fallback, so "32000" comes back
  // unchanged.
  return c ? c->id : word;
}

// The ids in table order, with the separator only between them; with "/", wm_position gives
// "tl/tr/bl/br/center".
std::string ChoiceSet::ids_text(std::string_view separator) const {
  std::string out;
  for (const auto& c : choices) {
    if (!out.empty()) out += separator;
    out += c.id;
  }
  return out;
}

namespace choices {

// Unknown words fall back as the graphs have always read them: the watermark
// to the top left corner, a conversion to a portrait canvas fitted with a
// blurred background at 1920, the quality settings to their defaults.

const ChoiceSet& wm_position() {
  static const ChoiceSet s{"fission", "wmPos",
                           {{"tl", "左上"}, {"tr", "右上"}, {"bl", "左下"}, {"br", "右下"}, {"center", "居中"}},
                           "tl"};
  return s;
}

const ChoiceSet& fission_audio_bitrate() {
  // No fallback: an open set, skipped by unknown_word_warnings.
  static const ChoiceSet s{"fission", "audioBitrate", {{"112k", "112k"}, {"128k", "128k"}, {"144k", "144k"}}, {}};
  return s;
}

const ChoiceSet& sample_rate() {
  static const ChoiceSet s{"fission",
                           "sampleRate",
                           {{"22050", "22050 Hz"}, {"44100", "44100 Hz"}, {"48000", "48000 Hz"}},
                           {},
                           true};
  return s;
}

const ChoiceSet& direction() {
  static const ChoiceSet s{"convert", "direction", {{"toPortrait", "横屏转竖屏", "把横屏素材批量转成竖屏（适合抖音 / 视频号 / 小红书等竖版平台）"},
                            {"toLandscape", "竖屏转横屏", "把竖屏素材批量转成横屏（适合 B 站 / YouTube / 横版展示位）"}},
                           "toPortrait"};
  return s;
}

const ChoiceSet& convert_mode() {
  static const ChoiceSet s{
      "convert",
      "mode",
      {
          {"blur", "模糊背景", "完整画面居中，两侧/上下用放大模糊的画面填充", {},
           "：画面完整保留，四周用放大模糊的画面填充，最适合短视频平台。",
           "：原画面完整居中，四周用放大模糊的画面填充 —— 短视频平台首选，观感最自然。"},
          {"color", "纯色背景", "完整画面居中，四周填充纯色", {}, "：画面完整保留，四周为纯色（常见黑边），最安全无失真。",
           "：原画面完整居中，四周填充纯色（常见黑边）—— 最安全、无失真。"},
          {"crop", "居中裁剪", "放大铺满后裁掉溢出部分，画面无黑边但有内容损失", "居中裁剪铺满",
           "：画面铺满无黑边，但会裁掉原画面边缘内容。",
           "：放大铺满后裁掉溢出部分 —— 无黑边，但会损失画面边缘内容。"},
          {"stretch", "拉伸铺满", "直接拉伸到目标比例，会明显变形", {}, "：填满整个画面，但画面会被拉伸变形，慎用。",
           "：直接拉伸到目标比例 —— 填满画面，但画面会明显变形，慎用。"},
          {"rotate", "旋转 90°", "先旋转 90° 再裁剪铺满，画面不损失但方向旋转", {},
           "：把画面旋转后铺满，无内容损失，但画面方向改变。", "：先旋转再裁剪铺满 —— 无内容损失，但画面方向改变。"},
      },
      "blur"};
  return s;
}

// Any "W:H" is read as that aspect; the tables are what the page offers.
const ChoiceSet& portrait_ratio() {
  static const ChoiceSet s{
      "convert", "ratio", {{"9:16", "9:16（标准竖屏）"}, {"3:4", "3:4"}, {"4:5", "4:5"}, {"custom", "自定义"}}, {}};
  return s;
}

const ChoiceSet& landscape_ratio() {
  static const ChoiceSet s{"convert",
                           "ratio",
                           {{"16:9", "16:9（标准宽屏）"}, {"4:3", "4:3"}, {"21:9", "21:9（超宽）"}, {"custom", "自定义"}},
                           {}};
  return s;
}

const ChoiceSet& tier() {
  static const ChoiceSet s{"convert",
                           "resolution",
                           {{"720p", "720P", "长边 1280", {}, {}, {}, 1280},
                            {"1080p", "1080P", "长边 1920", {}, {}, {}, 1920},
                            {"2k", "2K", "长边 2560", {}, {}, {}, 2560}},
                           "1080p"};
  return s;
}

const ChoiceSet& resolution_mode() {
  static const ChoiceSet s{"quality",
                           "resolutionMode",
                           {{"min1080p", "不低于 1080P（竖屏 1080×1920 / 横屏 1920×1080）"},
                            {"min720p", "不低于 720P（竖屏 720×1280 / 横屏 1280×720）"},
                            {"min2k", "不低于 2K（竖屏 1440×2560 / 横屏 2560×1440）"},
                            {"source", "保持原分辨率（不缩放）"},
                            {"custom", "自定义尺寸"}},
                           "min1080p"};
  return s;
}

const ChoiceSet& encoder() {
  static const ChoiceSet s{"quality",
                           "encoder",
                           {{"auto", "自动（优先硬件加速）"},
                            {"h264_nvenc", "NVIDIA NVENC"},
                            {"h264_amf", "AMD AMF"},
                            {"h264_qsv", "Intel Quick Sync"},
                            {"libx264", "CPU 软件编码 (libx264)"}},
                           {}};
  return s;
}

const ChoiceSet& rate_mode() {
  static const ChoiceSet s{"quality", "rateMode", {{"crf", "恒定质量 (CRF/CQ)"}, {"bitrate", "固定码率"}}, "crf"};
  return s;
}

const ChoiceSet& encode_preset() {
  static const ChoiceSet s{"quality",
                           "preset",
                           {{"fast", "快速（体积略大）"},
                            {"medium", "均衡"},
                            {"slow", "慢速（体积更小）"},
                            {"quality", "最慢（质量最好）"}},
                           "medium"};
  return s;
}

const ChoiceSet& pix_fmt() {
  static const ChoiceSet s{"quality",
                           "pixFmt",
                           {{"yuv420p", "yuv420p（兼容性最好）"}, {"yuv422p", "yuv422p"}, {"yuv444p", "yuv444p"}},
                           {}};
  return s;
}

const ChoiceSet& audio_codec() {
  // Any other name is handed to the encoder as given; only "none" is special.
  static const ChoiceSet s{"quality", "audioCodec", {{"aac", "AAC 重编码"}, {"none", "不输出音轨"}}, {}};
  return s;
}

const ChoiceSet& quality_audio_bitrate() {
  static const ChoiceSet s{"quality",
                           "audioBitrate",
                           {{"96k", "96k"}, {"112k", "112k"}, {"128k", "128k"}, {"144k", "144k"}, {"192k", "192k"}},
                           {}};
  return s;
}

const ChoiceSet& container() {
  static const ChoiceSet s{
      "quality", "container", {{"keep", "与源文件一致"}, {"mp4", "统一 MP4"}, {"mkv", "统一 MKV"}}, "keep"};
  return s;
}

// The order here is the order of the warnings; adding a set here is what makes it checked.
const std::vector<const ChoiceSet*>& all() {
  static const std::vector<const ChoiceSet*> sets = {
      &wm_position(),     &fission_audio_bitrate(), &sample_rate(),   &direction(), &convert_mode(),
      &portrait_ratio(),  &landscape_ratio(),       &tier(),          &resolution_mode(), &encoder(),
      &rate_mode(),       &encode_preset(),         &pix_fmt(),       &audio_codec(), &quality_audio_bitrate(),
      &container()};
  return sets;
}

}  // namespace choices

std::vector<std::string> unknown_word_warnings(const JobConfig& config) {
  using json = nlohmann::ordered_json;
  // One options record as JSON, beside a default-built record to compare against.
  struct Record {
    std::string_view name;
    std::string path;
    json values, defaults;
  };
  std::vector<Record> records;
  // Quality is always checked; fission or convert options only when the config is that kind, both
  // under "kind.options".
  records.push_back({"quality", "quality", to_json(config.quality), to_json(QualityOptions{})});
  if (const auto* f = as_fission(config))
    records.push_back({"fission", "kind.options", to_json(f->options), to_json(FissionOptions{})});
  if (const auto* c = as_convert(config))
    records.push_back({"convert", "kind.options", to_json(c->options), to_json(ConvertOptions{})});

  std::vector<std::string> out;
  for (const ChoiceSet* set : choices::all()) {
    // Of the sets shown, only those with a fallback are checked: wmPos, direction, mode,
    // resolution, resolutionMode, rateMode, preset and container.
    if (set->fallback.empty()) continue;   // open sets take any word
    for (const auto& r : records) {
      // A set checks only its own record, so the quality "audioBitrate" never sees fission's.
      if (r.name != set->record) continue;
      const json& v = r.values[std::string(set->key)];
      // Only string values can hold a word; other types are passed over.
      if (!v.is_string()) continue;
      const std::string& word = v.get_ref<const std::string&>();
      // A word equal to the record's default is not reported even when it is outside the table.
      if (set->find(word) || v == r.defaults[std::string(set->key)]) continue;
      // Every fallback shown is one of its own set's ids, so resolve finds a choice here.
      const Choice* used = set->resolve(word);
      // Example: fission wmPos "middle" gives a message for kind.options.wmPos that lists
      // tl…center and says "tl" is used instead.
      out.push_back("选项 " + r.path + "." + std::string(set->key) + " 的取值 \"" + word + "\" 不在可选范围内（" +
                    set->ids_text() + "），按 \"" + std::string(used->id) + "\"（" + std::string(used->label) +
                    "）处理");
    }
  }
  return out;
}

// "wmPos" becomes "wm-pos" and "audioBitrate" becomes "audio-bitrate". A leading capital gives a
// leading dash ("Abc" becomes "-abc"), and digits and non-ASCII bytes pass through unchanged.
std::string cli_word(std::string_view id) {
  std::string out;
  for (char c : id) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace fissora

/*
 * Writes the page's schema as JSON from the option records, choice tables, presets and help lines,
 * and wraps it in a script. page_schema_json walks the fission groups, the quality groups and the
 * conversion cards, turning each shown record into a field through field_json. Each field's
 * starting value is looked up by member id in the presets' defaults. page_schema_script embeds
 * that JSON in a script that deep-freezes it into window.ZM together with a ratio helper. Entries
 * of `more` are copied in last and replace any built key with the same name.
 */
#include "options/page_schema.h"

#include <optional>
#include <utility>

#include "options/fission_items.h"
#include "options/presets.h"

namespace fissora {

namespace {

using json = nlohmann::ordered_json;

// The page's groups of quality controls and the conversion pages' cards;
// their controls are the records whose group they name, in the records' order.
struct QualityGroup {
  // group must equal the records' group text exactly, because records_of matches by equality. An
  // empty desc is sent as an empty string.
  std::string_view group, desc;
};

// Listed in page order. A quality record whose group is not listed here is never shown.
constexpr QualityGroup kQualityGroups[] = {
    {"分辨率", "低于目标尺寸的视频会被等比例放大，保证不变形；只放大不缩小"},
    {"视频编码", "自动模式使用启动时探测到的最佳硬件编码器"},
    {"音频与容器", ""},
};

// The custom ratio (group "size") shows while the ratio is "custom"; each
// fitting mode that has settings of its own has a card.
constexpr std::string_view kConvertSizeGroup = "size";

// A card shows the records of its group and hides as a whole by one rule, so its fields carry no
// hide rules of their own.
struct ConvertCard {
  std::string_view group, desc;
  HideRule hide;
};

// Only the blur and color modes get a card; other modes show no settings card.
const std::vector<ConvertCard>& convert_mode_cards() {
  static const std::vector<ConvertCard> cards = {
      {"模糊背景参数", "背景由原画面放大裁切后模糊而成，观感自然", hide_unless("mode", "\"blur\"")},
      {"背景颜色", "画面之外的区域填充为所选颜色", hide_unless("mode", "\"color\"")},
  };
  return cards;
}

// Keeps the records' table order and skips any record with an empty control, such as the
// conversion direction, mode, ratio and tier.
std::vector<const OptionRecord*> records_of(std::string_view record, std::string_view group) {
  std::vector<const OptionRecord*> out;
  for (const auto& r : option_records())
    if (r.record == record && r.group == group && !r.control.empty()) out.push_back(&r);
  return out;
}

// The help page's line on a fission group or a quality field, after its name
// in bold: text pieces, some of them bold. Written beside the tables they
// describe so that a new item or choice is described where it is added.
struct HelpPart {
  bool bold;
  std::string_view text;
};
using HelpLine = std::vector<HelpPart>;

// Keyed by fission group id. A group without a line gets no help entry.
const std::vector<std::pair<std::string_view, HelpLine>>& group_help() {
  static const std::vector<std::pair<std::string_view, HelpLine>> lines = {
      {"visual", {{false, "：统一分辨率 · 中心裁剪 · 缩放抖动 · 画面平移 · 随机旋转 · 水平/垂直镜像 · 边框填充"}}},
      {"color", {{false, "：亮度/对比度/饱和度 · 色相偏移 · 色温 · 伽马校正"}}},
      {"texture", {{false, "：锐化 · 轻微模糊 · 噪点颗粒 · 视频降噪 · 去色带"}}},
      {"style", {{false, "：暗角 · 黑白画面 · 怀旧色调"}}},
      {"time", {{false, "：首尾裁剪 · 随机变速（音速同步）· 帧率调整"}}},
      {"watermark", {{false, "：不透明度 · 尺寸 · 随机位置或固定四角/居中"}}},
      {"audio", {{false, "：音频重编码 · 码率随机 · 音量微调 · 音调微调 · 采样率调整 · 移除音轨"}}},
      {"meta", {{false, "：清除元数据 · 关键帧调整 · 快速起播"}}},
  };
  return lines;
}

// Keyed by quality member id, not by group. Only the fields listed here carry help.
const std::vector<std::pair<std::string_view, HelpLine>>& quality_help() {
  static const std::vector<std::pair<std::string_view, HelpLine>> lines = {
      {"resolutionMode",
       {{false, "：不低于 1080P / 720P / 2K、保持原分辨率、自定义尺寸。"}, {true, "只放大不缩小"}, {false, "，保证画面不变形。"}}},
      {"encoder", {{false, "：自动优先使用硬件加速（NVIDIA NVENC / AMD AMF / Intel QSV），否则回退 CPU 编码。"}}},
      {"rateMode", {{false, "：恒定质量（CRF/CQ，数值越小画质越好、体积越大）或固定码率。"}}},
      {"container", {{false, "：与源文件一致，或统一为 MP4 / MKV。"}}},
  };
  return lines;
}

// As the page's text helpers take it: a text, or [text] for a bold piece.
std::optional<json> help_json(const std::vector<std::pair<std::string_view, HelpLine>>& lines, std::string_view key) {
  // Returns the first line whose key matches. A plain piece becomes a string and a bold piece a
  // one-element array, so resolutionMode yields string, [bold string], string.
  for (const auto& [k, line] : lines) {
    if (k != key) continue;
    json parts = json::array();
    for (const auto& p : line) {
      if (p.bold) parts.push_back(json::array({std::string(p.text)}));
      else parts.push_back(std::string(p.text));
    }
    return parts;
  }
  return std::nullopt;
}

json choice_pairs(const ChoiceSet& set) {
  json out = json::array();
  for (const auto& c : set.choices) {
    // Numeric sets send their ids as JSON integers rather than strings, so "44100" becomes 44100.
    // std::stoll throws on an id that does not start with a number.
    json id = set.numeric ? json(std::stoll(std::string(c.id))) : json(std::string(c.id));
    out.push_back(json::array({std::move(id), std::string(c.label)}));
  }
  return out;
}

json hide_json(const std::vector<HideRule>& rules) {
  json out = json::array();
  for (const auto& r : rules) {
    json j = json::object();
    j["key"] = std::string(r.key);
    // The rule's value is parsed as JSON, so the text true becomes a boolean and the text "none"
    // with its quotes becomes the string none. Text that is not valid JSON throws here.
    j[r.while_equal ? "is" : "not"] = json::parse(r.value);
    out.push_back(std::move(j));
  }
  // A single rule is written as a bare object, several as an array, and none as an empty array, so
  // the page receives either shape.
  return out.size() == 1 ? out[0] : out;
}

// A control; its starting value is the member's page default.
json field_json(const OptionRecord& f, const json& defaults) {
  json j = json::object();
  j["key"] = std::string(f.id);
  j["type"] = std::string(f.control);
  j["label"] = std::string(f.label);
  // A select's range bounds what a configuration written elsewhere may hold, not the control.
  if (f.control == "range" || f.control == "number") {
    if (f.min) j["min"] = *f.min;
    if (f.max) j["max"] = *f.max;
  }
  if (f.step) j["step"] = *f.step;
  if (f.unit) j["unit"] = std::string(*f.unit);
  if (f.digits) j["digits"] = *f.digits;
  // defaults.at throws when the defaults object has no entry for the id, so every shown member
  // needs a page default under its own name.
  j["def"] = defaults.at(std::string(f.id));
  if (f.choices) j["options"] = choice_pairs(*f.choices);
  if (!f.hide.empty()) j["hideWhen"] = hide_json(f.hide);
  return j;
}

json named_choices(const ChoiceSet& set) {
  json out = json::array();
  for (const auto& c : set.choices) {
    json j = json::object();
    j["id"] = std::string(c.id);
    j["name"] = std::string(c.label);
    j["desc"] = std::string(c.desc);
    if (!c.note.empty()) j["note"] = std::string(c.note);
    if (!c.help.empty()) j["help"] = std::string(c.help);
    out.push_back(std::move(j));
  }
  return out;
}

}  // namespace

// defaults comes from presets_json() and is also sent whole under "defaults", so fields and the
// page read the same values.
json page_schema_json(const json& more) {
  const json presets = presets_json();
  const json& defaults = presets["defaults"];

  json groups = json::array();
  // Fission items and their parameters come from fission_groups() rather than records_of. Each
  // parameter's starting value is read from defaults["fission"] by its id.
  for (const auto& g : fission_groups()) {
    json items = json::array();
    for (const auto& it : g.items) {
      json i = json::object();
      i["key"] = std::string(it.item->id);
      i["label"] = std::string(it.item->label);
      i["desc"] = std::string(it.item->desc);
      if (!it.item->badge.empty()) i["badge"] = std::string(it.item->badge);
      if (!it.params.empty()) {
        json params = json::array();
        for (const auto* p : it.params) params.push_back(field_json(*p, defaults["fission"]));
        i["params"] = std::move(params);
      }
      items.push_back(std::move(i));
    }
    json group = {{"id", std::string(g.id)}, {"name", std::string(g.name)}, {"desc", std::string(g.desc)},
                  {"items", std::move(items)}};
    if (auto help = help_json(group_help(), g.id)) group["help"] = std::move(*help);
    groups.push_back(std::move(group));
  }

  json quality = json::array();
  for (const auto& g : kQualityGroups) {
    json fields = json::array();
    // Fields appear in table order within each group. A field's help is added only when
    // quality_help has a line for its id.
    for (const auto* f : records_of("quality", g.group)) {
      json field = field_json(*f, defaults["quality"]);
      if (auto help = help_json(quality_help(), f->id)) field["help"] = std::move(*help);
      fields.push_back(std::move(field));
    }
    quality.push_back({{"group", std::string(g.group)}, {"desc", std::string(g.desc)}, {"fields", std::move(fields)}});
  }

  // Both directions share the record; the portrait page's values stand for it.
  const json& convert_defaults = defaults["convert"]["toPortrait"];
  json size = json::array();
  // The size fields are shown or hidden by their own hide rules on ratio; they are not wrapped in
  // a card.
  for (const auto* f : records_of("convert", kConvertSizeGroup)) size.push_back(field_json(*f, convert_defaults));
  json cards = json::array();
  for (const auto& c : convert_mode_cards()) {
    json fields = json::array();
    for (const auto* f : records_of("convert", c.group)) fields.push_back(field_json(*f, convert_defaults));
    // The card's single rule is wrapped in a list, so hide_json writes it as one object.
    cards.push_back({{"group", std::string(c.group)}, {"desc", std::string(c.desc)}, {"hideWhen", hide_json({c.hide})},
                     {"fields", std::move(fields)}});
  }

  json j = json::object();
  j["FISSION_GROUPS"] = std::move(groups);
  {
    const OptionRecord& count = option_record("kind", "fission");
    // The count's record id is "fission", so field_json is given a one-entry object mapping
    // "fission" to defaults["fissionCount"]. Its desc is added here because field_json writes
    // none.
    json field = field_json(count, json{{"fission", defaults["fissionCount"]}});
    field["desc"] = std::string(count.desc);
    j["FISSION_COUNT"] = std::move(field);
  }
  j["PRESETS"] = presets["presets"];
  j["QUALITY_FIELDS"] = std::move(quality);
  j["CONVERT_MODES"] = named_choices(choices::convert_mode());
  j["TIERS"] = named_choices(choices::tier());
  j["RATIOS"] = {{"toPortrait", choice_pairs(choices::portrait_ratio())},
                 {"toLandscape", choice_pairs(choices::landscape_ratio())}};
  j["CONVERT_FORM"] = {{"size", std::move(size)}, {"cards", std::move(cards)}};
  j["DIRECTIONS"] = named_choices(choices::direction());
  j["defaults"] = defaults;
  // Runs after every built key, so an entry of `more` with the same name replaces it.
  for (const auto& [k, v] : more.items()) j[k] = v;
  return j;
}

// dump(-1) writes one line without indentation and keeps non-ASCII text as UTF-8 (ensure_ascii is
// false). The replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing. The whole
// schema is frozen deep, and ratioOptions falls back to the portrait ratios for any direction
// other than exactly "toLandscape".
std::string page_schema_script(const json& more) {
  return "// Written by the program from its option tables (fissora schema prints the data).\n"
         "(function () {\n"
         "  'use strict';\n"
         "  const S = " +
         page_schema_json(more).dump(-1, ' ', false, json::error_handler_t::replace) +
         ";\n"
         "  const deepFreeze = (o) => {\n"
         "    Object.values(o).forEach((v) => { if (v && typeof v === 'object') deepFreeze(v); });\n"
         "    return Object.freeze(o);\n"
         "  };\n"
         "  window.ZM = deepFreeze(Object.assign({}, S, {\n"
         "    ratioOptions: (direction) => S.RATIOS[direction === 'toLandscape' ? 'toLandscape' : 'toPortrait'],\n"
         "  }));\n"
         "})();\n";
}

}  // namespace fissora

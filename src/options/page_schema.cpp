#include "options/page_schema.h"

#include "options/fission_items.h"
#include "options/presets.h"

namespace fissora {

namespace {

using json = nlohmann::ordered_json;

struct QualityGroup {
  std::string_view group, desc;
  std::vector<FormField> fields;
};

const std::vector<QualityGroup>& quality_form() {
  static const std::vector<QualityGroup> groups = {
      {"分辨率", "低于目标尺寸的视频会被等比例放大，保证不变形；只放大不缩小",
       {select("resolutionMode", "分辨率策略", choices::resolution_mode()),
        number("customW", "宽", 2, 7680, {hide_unless("resolutionMode", "\"custom\"")}),
        number("customH", "高", 2, 7680, {hide_unless("resolutionMode", "\"custom\"")})}},
      {"视频编码", "自动模式使用启动时探测到的最佳硬件编码器",
       {select("encoder", "编码器", choices::encoder()), select("rateMode", "码率控制", choices::rate_mode()),
        plain_range("crf", "质量值", 0, 40, 1, {hide_unless("rateMode", "\"crf\"")}),
        simple("bitrate", "text", "目标码率", {hide_unless("rateMode", "\"bitrate\"")}),
        select("preset", "编码速度", choices::encode_preset()), select("pixFmt", "像素格式", choices::pix_fmt())}},
      {"音频与容器", "",
       {select("audioCodec", "音频编码", choices::audio_codec()),
        select("audioBitrate", "音频码率", choices::quality_audio_bitrate(), {hide_while("audioCodec", "\"none\"")}),
        select("container", "输出容器", choices::container())}},
  };
  return groups;
}

json choice_pairs(const ChoiceSet& set) {
  json out = json::array();
  for (const auto& c : set.choices) {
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
    j[r.while_equal ? "is" : "not"] = json::parse(r.value);
    out.push_back(std::move(j));
  }
  return out.size() == 1 ? out[0] : out;
}

// A control; its starting value is the member's page default.
json field_json(const FormField& f, const json& defaults) {
  json j = json::object();
  j["key"] = std::string(f.key);
  j["type"] = std::string(f.type);
  j["label"] = std::string(f.label);
  if (f.min) j["min"] = *f.min;
  if (f.max) j["max"] = *f.max;
  if (f.step) j["step"] = *f.step;
  if (f.unit) j["unit"] = std::string(*f.unit);
  if (f.digits) j["digits"] = *f.digits;
  j["def"] = defaults.at(std::string(f.key));
  if (f.options) j["options"] = choice_pairs(*f.options);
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

json page_schema_json() {
  const json presets = presets_json();
  const json& defaults = presets["defaults"];

  json groups = json::array();
  for (const auto& g : fission_groups()) {
    json items = json::array();
    for (const auto& it : g.items) {
      json i = json::object();
      i["key"] = std::string(it.key);
      i["label"] = std::string(it.label);
      i["desc"] = std::string(it.desc);
      if (!it.badge.empty()) i["badge"] = std::string(it.badge);
      if (!it.params.empty()) {
        json params = json::array();
        for (const auto& p : it.params) params.push_back(field_json(p, defaults["fission"]));
        i["params"] = std::move(params);
      }
      items.push_back(std::move(i));
    }
    groups.push_back({{"id", std::string(g.id)}, {"name", std::string(g.name)}, {"desc", std::string(g.desc)},
                      {"items", std::move(items)}});
  }

  json quality = json::array();
  for (const auto& g : quality_form()) {
    json fields = json::array();
    for (const auto& f : g.fields) fields.push_back(field_json(f, defaults["quality"]));
    quality.push_back({{"group", std::string(g.group)}, {"desc", std::string(g.desc)}, {"fields", std::move(fields)}});
  }

  json j = json::object();
  j["FISSION_GROUPS"] = std::move(groups);
  j["PRESETS"] = presets["presets"];
  j["QUALITY_FIELDS"] = std::move(quality);
  j["CONVERT_MODES"] = named_choices(choices::convert_mode());
  j["TIERS"] = named_choices(choices::tier());
  j["RATIOS"] = {{"toPortrait", choice_pairs(choices::portrait_ratio())},
                 {"toLandscape", choice_pairs(choices::landscape_ratio())}};
  j["defaults"] = defaults;
  return j;
}

std::string page_schema_script() {
  return "// Written by the program from its option tables (fissora schema prints the data).\n"
         "(function () {\n"
         "  'use strict';\n"
         "  const S = " +
         page_schema_json().dump(-1, ' ', false, json::error_handler_t::replace) +
         ";\n"
         "  const deepFreeze = (o) => {\n"
         "    Object.values(o).forEach((v) => { if (v && typeof v === 'object') deepFreeze(v); });\n"
         "    return Object.freeze(o);\n"
         "  };\n"
         "  window.ZM = deepFreeze({\n"
         "    FISSION_GROUPS: S.FISSION_GROUPS,\n"
         "    PRESETS: S.PRESETS,\n"
         "    QUALITY_FIELDS: S.QUALITY_FIELDS,\n"
         "    CONVERT_MODES: S.CONVERT_MODES,\n"
         "    TIERS: S.TIERS,\n"
         "    ratioOptions: (direction) => S.RATIOS[direction === 'toLandscape' ? 'toLandscape' : 'toPortrait'],\n"
         "    defaults: S.defaults,\n"
         "  });\n"
         "})();\n";
}

}  // namespace fissora

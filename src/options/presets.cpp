/*
 * Builds the page's starting values and its four quick presets, and turns a preset's item keys
 * into the yes/no members of FissionOptions. fission_switch and apply_preset both expand
 * FISSORA_FISSION_FIELDS, so they visit every field. as_switch keeps only the bool fields, so
 * every other field gives null and is left alone. presets_json gathers the defaults and the preset
 * list into the one object the page receives.
 */
#include "options/presets.h"

#include <type_traits>

#include "options/fission_items.h"

namespace fissora {

// Starts from FissionOptions's own member defaults, switches on crop, speed, watermark and
// metadata stripping, and puts the watermark at the fixed centre position.
FissionOptions page_fission_defaults() {
  FissionOptions o;
  o.crop = true;
  o.speed = true;
  o.watermark = true;
  o.stripMetadata = true;
  o.wmPos = "center";
  return o;
}

QualityOptions page_quality_defaults() { return QualityOptions{}; }

// Only the exact text "toLandscape" takes the 16:9 branch. "landscape" or an empty view gets 9:16.
// The custom width and height repeat the ratio, so a switch to a custom ratio starts from the same
// shape.
ConvertOptions page_convert_defaults(std::string_view direction) {
  ConvertOptions o;
  if (direction == "toLandscape") {
    o.direction = "toLandscape";
    o.ratio = "16:9";
    o.customRatioW = 16;
    o.customRatioH = 9;
  } else {
    o.direction = "toPortrait";
    o.ratio = "9:16";
    o.customRatioW = 9;
    o.customRatioH = 16;
  }
  return o;
}

// Built once on first call and returned by reference; this order is the order presets_json lists
// them in.
const std::vector<Preset>& presets() {
  static const std::vector<Preset> all = {
      {"light", "轻度", "仅统一分辨率", {"scale", "stripMetadata", "faststart"}},
      {"standard",
       "标准",
       "裁剪 + 水印 + 变速",
       {"scale", "crop", "watermark", "speed", "audioReencode", "audioBitrateRandom", "stripMetadata", "faststart"}},
      {"strong",
       "强力",
       "画面 + 色彩 + 时间轴",
       {"scale", "crop", "zoom", "rotate", "eq", "noise", "speed", "watermark", "audioReencode", "audioBitrateRandom",
        "stripMetadata", "gop", "faststart"}},
      {"extreme",
       "极限",
       "全维度组合，去重最强",
       {"scale", "crop", "zoom", "shift", "rotate", "hflip", "eq", "hue", "temp", "gamma", "sharpen", "noise",
        "vignette", "denoise", "trim", "speed", "fps", "watermark", "audioReencode", "audioBitrateRandom",
        "audioVolume", "audioPitch", "stripMetadata", "gop", "faststart"}},
  };
  return all;
}

// Linear search by id that returns a copy; an unknown id gives nullopt.
std::optional<Preset> find_preset(std::string_view id) {
  for (const auto& p : presets()) {
    if (p.id == id) return p;
  }
  return std::nullopt;
}

// Built once, in group order and then item order within each group, from each item's id.
const std::vector<std::string>& fission_item_keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const auto& g : fission_groups())
      for (const auto& it : g.items) k.emplace_back(it.item->id);
    return k;
  }();
  return keys;
}

namespace {

// The if constexpr drops the address branch for members that are not bool, so the macro expansions
// compile for every field type and those members give nullptr.
template <class T>
bool* as_switch(T& member) {
  if constexpr (std::is_same_v<T, bool>) {
    return &member;
  } else {
    return nullptr;
  }
}

}  // namespace

// Each expansion compares `key` with the field's stringized name and returns at the first match. A
// key naming a field that is not bool, or naming no field, ends as nullptr.
bool* fission_switch(FissionOptions& o, std::string_view key) {
#define FISSORA_SWITCH_LOOKUP(type, name, def) \
  if (key == #name) return as_switch(o.name);
  FISSORA_FISSION_FIELDS(FISSORA_SWITCH_LOOKUP)
#undef FISSORA_SWITCH_LOOKUP
  return nullptr;
}

// Reuses the mutable lookup by casting away const and hands the pointer back as const.
const bool* fission_switch(const FissionOptions& o, std::string_view key) {
  return fission_switch(const_cast<FissionOptions&>(o), key);
}

// The two passes must run in this order: all switches off first, then the preset's keys on.
// Reversed, the reset would erase the preset. A key that finds no bool member is skipped.
void apply_preset(FissionOptions& o, const Preset& p) {
#define FISSORA_SWITCH_OFF(type, name, def) \
  if (bool* b = as_switch(o.name)) *b = false;
  FISSORA_FISSION_FIELDS(FISSORA_SWITCH_OFF)
#undef FISSORA_SWITCH_OFF
  for (const auto& key : p.on) {
    if (bool* b = fission_switch(o, key)) *b = true;
  }
}

nlohmann::ordered_json presets_json() {
  using json = nlohmann::ordered_json;
  json defaults = json::object();
  defaults["fissionCount"] = kPageFissionCount;
  defaults["preset"] = std::string(kDefaultPreset);
  defaults["fission"] = to_json(page_fission_defaults());
  defaults["quality"] = to_json(page_quality_defaults());
  defaults["convert"] = json::object();
  defaults["convert"]["toPortrait"] = to_json(page_convert_defaults("toPortrait"));
  defaults["convert"]["toLandscape"] = to_json(page_convert_defaults("toLandscape"));

  json list = json::array();
  for (const auto& p : presets()) {
    json e = json::object();
    e["id"] = p.id;
    e["name"] = p.name;
    e["desc"] = p.desc;
    e["on"] = p.on;
    list.push_back(std::move(e));
  }

  json j = json::object();
  j["defaults"] = std::move(defaults);
  j["presets"] = std::move(list);
  return j;
}

}  // namespace fissora

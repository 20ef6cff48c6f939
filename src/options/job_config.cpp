// Reading and writing the job configuration.
//
// The reader is strict about JSON types and lenient about presence: option
// records fill missing members with their defaults, JobConfig and the kinds
// require theirs. Members are walked in their textual order, so a repeated
// member can be refused; that is why the text goes through parse_json_text
// (text/json_text.h), whose objects keep every member (a plain ordered_json would keep only one).
//
// Messages follow the usual wording of a JSON reader ("missing field `x`",
// "invalid type: floating point `23.5`, expected i32 for `quality.crf`") and
// name the member by its dotted path from the record being read.
//
// Numbers are held to the ranges of options/limits.h while they are read: a
// slider's value past its range is held to it and a count or size past its
// range is refused. What reading passed over or changed (a member no record
// has, a value held) becomes one warning each, in Chinese, for the run log
// and the terminal.

#include "options/job_config.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "options/limits.h"

namespace fissora {

namespace {

using json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------
// Messages

std::string join_path(const std::string& prefix, std::string_view name) {
  if (prefix.empty()) return std::string(name);
  return prefix + "." + std::string(name);
}

std::string for_path(const std::string& path) {
  return path.empty() ? std::string() : " for `" + path + "`";
}

// How a JSON value is named in a type message.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: break;
  }
  return "value";
}

Error invalid_type(const json& v, std::string_view expected, const std::string& path) {
  return make_error("invalid type: " + describe(v) + ", expected " + std::string(expected) + for_path(path));
}

Error invalid_value(const json& v, std::string_view expected, const std::string& path) {
  return make_error("invalid value: " + describe(v) + ", expected " + std::string(expected) + for_path(path));
}

Error missing_field(const std::string& path) { return make_error("missing field `" + path + "`"); }
Error duplicate_field(const std::string& path) { return make_error("duplicate field `" + path + "`"); }

// ---------------------------------------------------------------------------
// Values

using ReadError = std::optional<Error>;
using Notes = std::vector<std::string>;

ReadError read_value(const json& v, bool& out, const std::string& path) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean", path);
  out = v.get<bool>();
  return std::nullopt;
}

ReadError read_value(const json& v, std::string& out, const std::string& path) {
  if (!v.is_string()) return invalid_type(v, "a string", path);
  out = v.get<std::string>();
  return std::nullopt;
}

ReadError read_value(const json& v, double& out, const std::string& path) {
  if (v.is_number_float()) {
    out = v.get<double>();
  } else if (v.is_number_unsigned()) {
    out = static_cast<double>(v.get<uint64_t>());
  } else if (v.is_number_integer()) {
    out = static_cast<double>(v.get<int64_t>());
  } else {
    return invalid_type(v, "f64", path);
  }
  return std::nullopt;
}

// A number written with a fraction or an exponent is refused even when its
// value is whole: the page never sends one, and the member's type says integer.
ReadError read_value(const json& v, int32_t& out, const std::string& path) {
  constexpr int64_t lo = std::numeric_limits<int32_t>::min();
  constexpr int64_t hi = std::numeric_limits<int32_t>::max();
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(hi)) return invalid_value(v, "i32", path);
    out = static_cast<int32_t>(u);
  } else if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if (i < lo || i > hi) return invalid_value(v, "i32", path);
    out = static_cast<int32_t>(i);
  } else {
    return invalid_type(v, "i32", path);
  }
  return std::nullopt;
}

ReadError read_value(const json& v, uint64_t& out, const std::string& path) {
  if (v.is_number_unsigned()) {
    out = v.get<uint64_t>();
  } else if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if (i < 0) return invalid_value(v, "u64", path);
    out = static_cast<uint64_t>(i);
  } else {
    return invalid_type(v, "u64", path);
  }
  return std::nullopt;
}

// Whether a JSON number lies in the range; compared before any conversion,
// so -1 stays -1 and 2^64 - 1 stays itself.
bool within(const json& v, const MemberRange& r) {
  double d = 0;
  if (v.is_number_unsigned()) d = static_cast<double>(v.get<uint64_t>());
  else if (v.is_number_integer()) d = static_cast<double>(v.get<int64_t>());
  else d = v.get<double>();
  return d >= r.min && d <= r.max;
}

// One numeric member with its range, if it has one.
template <class T>
ReadError read_member(const json& v, T& out, const std::string& path, std::string_view record, std::string_view key,
                      Notes& notes) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
    return read_value(v, out, path);
  } else {
    const auto range = member_range(record, key);
    if (range && range->past == PastRange::Refuse && v.is_number() && !within(v, *range))
      return invalid_value(v, "a whole number in " + range_text(*range), path);
    if (auto err = read_value(v, out, path)) return err;
    if (range && range->past == PastRange::Hold) {
      const double d = static_cast<double>(out);
      if (d < range->min || d > range->max) {
        const double held = std::clamp(d, range->min, range->max);
        out = static_cast<T>(held);
        notes.push_back("选项 " + path + " 的取值 " + number_text(d) + " 超出范围（" + range_text(*range) + "），按 " +
                        number_text(static_cast<double>(out)) + " 处理");
      }
    }
    return std::nullopt;
  }
}

// ---------------------------------------------------------------------------
// Records

template <class Rec>
struct Field {
  std::string_view name;
  ReadError (*read)(const json& v, Rec& rec, const std::string& path, Notes& notes);
};

// Edit distance of two member names, letters compared without case.
size_t name_distance(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

template <class Rec, std::size_t N>
std::string unknown_member_note(const std::string& path, std::string_view name, const std::array<Field<Rec>, N>& fields) {
  std::string_view nearest;
  size_t best = static_cast<size_t>(-1);
  for (const auto& f : fields) {
    const size_t d = name_distance(name, f.name);
    if (d < best) best = d, nearest = f.name;
  }
  return "选项 " + path + " 不存在，已忽略（最接近的已知选项: " + std::string(nearest) + "）";
}

// Walks the members of j in order into rec. A member not in `fields` (nor
// `skip`) is passed over with a note naming the nearest known one; a field
// met twice is refused. With `required`, every field must be present.
template <class Rec, std::size_t N>
Result<Rec> read_record(const json& j, Rec rec, const std::array<Field<Rec>, N>& fields, const std::string& prefix,
                        bool required, Notes& notes, std::string_view skip = {}) {
  if (!j.is_object()) return invalid_type(j, "an object", prefix);
  std::array<bool, N> seen{};
  for (const auto& [name, value] : j.get_ref<const json::object_t&>()) {
    if (!skip.empty() && name == skip) continue;
    bool known = false;
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].name != name) continue;
      known = true;
      std::string path = join_path(prefix, name);
      if (seen[i]) return duplicate_field(path);
      seen[i] = true;
      if (auto err = fields[i].read(value, rec, path, notes)) return std::move(*err);
      break;
    }
    if (!known) notes.push_back(unknown_member_note(join_path(prefix, name), name, fields));
  }
  if (required) {
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i]) return missing_field(join_path(prefix, fields[i].name));
    }
  }
  return rec;
}

#define FISSORA_FIELD_ENTRY(Rec, record, type, name, def)                                           \
  Field<Rec>{#name, [](const json& v, Rec& r, const std::string& path, Notes& notes) -> ReadError { \
               return read_member(v, r.name, path, record, #name, notes);                          \
             }},

#define FISSORA_FISSION_ENTRY(type, name, def) FISSORA_FIELD_ENTRY(FissionOptions, "fission", type, name, def)
#define FISSORA_CONVERT_ENTRY(type, name, def) FISSORA_FIELD_ENTRY(ConvertOptions, "convert", type, name, def)
#define FISSORA_QUALITY_ENTRY(type, name, def) FISSORA_FIELD_ENTRY(QualityOptions, "quality", type, name, def)

#define FISSORA_COUNT_FIELD(type, name, def) +1

const std::array<Field<FissionOptions>, 0 FISSORA_FISSION_FIELDS(FISSORA_COUNT_FIELD)> kFissionFields{
    {FISSORA_FISSION_FIELDS(FISSORA_FISSION_ENTRY)}};
const std::array<Field<ConvertOptions>, 0 FISSORA_CONVERT_FIELDS(FISSORA_COUNT_FIELD)> kConvertFields{
    {FISSORA_CONVERT_FIELDS(FISSORA_CONVERT_ENTRY)}};
const std::array<Field<QualityOptions>, 0 FISSORA_QUALITY_FIELDS(FISSORA_COUNT_FIELD)> kQualityFields{
    {FISSORA_QUALITY_FIELDS(FISSORA_QUALITY_ENTRY)}};

Result<FissionOptions> read_fission_at(const json& j, const std::string& prefix, Notes& notes) {
  return read_record(j, FissionOptions{}, kFissionFields, prefix, false, notes);
}
Result<ConvertOptions> read_convert_at(const json& j, const std::string& prefix, Notes& notes) {
  return read_record(j, ConvertOptions{}, kConvertFields, prefix, false, notes);
}
Result<QualityOptions> read_quality_at(const json& j, const std::string& prefix, Notes& notes) {
  return read_record(j, QualityOptions{}, kQualityFields, prefix, false, notes);
}

// Reads a nested record into `out`, or gives its error.
template <class T>
ReadError take(Result<T> r, T& out) {
  if (!r) return make_error(r.error());
  out = std::move(r).value();
  return std::nullopt;
}

const std::array<Field<FissionKind>, 2> kFissionKindFields{{
    {"options",
     [](const json& v, FissionKind& k, const std::string& path, Notes& notes) -> ReadError {
       return take(read_fission_at(v, path, notes), k.options);
     }},
    {"fission",
     [](const json& v, FissionKind& k, const std::string& path, Notes& notes) -> ReadError {
       return read_member(v, k.fission, path, "kind", "fission", notes);
     }},
}};

const std::array<Field<ConvertKind>, 1> kConvertKindFields{{
    {"options",
     [](const json& v, ConvertKind& k, const std::string& path, Notes& notes) -> ReadError {
       return take(read_convert_at(v, path, notes), k.options);
     }},
}};

constexpr std::string_view kTag = "type";

// The kind is tagged inside its own object: `type` chooses the record that
// the other members are read as.
Result<JobKind> read_kind_at(const json& j, const std::string& prefix, Notes& notes) {
  if (!j.is_object()) return invalid_type(j, "an object", prefix);
  const json* tag = nullptr;
  std::string tag_path = join_path(prefix, kTag);
  for (const auto& [name, value] : j.get_ref<const json::object_t&>()) {
    if (name != kTag) continue;
    if (tag) return duplicate_field(tag_path);
    tag = &value;
  }
  if (!tag) return missing_field(tag_path);
  if (!tag->is_string()) return invalid_type(*tag, "a string", tag_path);
  const auto& type = tag->get_ref<const std::string&>();
  if (type == "fission") {
    auto r = read_record(j, FissionKind{}, kFissionKindFields, prefix, true, notes, kTag);
    if (!r) return make_error(r.error());
    return JobKind{std::move(r).value()};
  }
  if (type == "convert") {
    auto r = read_record(j, ConvertKind{}, kConvertKindFields, prefix, true, notes, kTag);
    if (!r) return make_error(r.error());
    return JobKind{std::move(r).value()};
  }
  return make_error("unknown variant " + std::string("`") + type + "`, expected `fission` or `convert`" +
                    for_path(tag_path));
}

const std::array<Field<JobConfig>, 4> kJobConfigFields{{
    {"srcDir", [](const json& v, JobConfig& c, const std::string& path, Notes&) -> ReadError {
       return read_value(v, c.srcDir, path);
     }},
    {"dstDir", [](const json& v, JobConfig& c, const std::string& path, Notes&) -> ReadError {
       return read_value(v, c.dstDir, path);
     }},
    {"quality", [](const json& v, JobConfig& c, const std::string& path, Notes& notes) -> ReadError {
       return take(read_quality_at(v, path, notes), c.quality);
     }},
    {"kind", [](const json& v, JobConfig& c, const std::string& path, Notes& notes) -> ReadError {
       return take(read_kind_at(v, path, notes), c.kind);
     }},
}};

#define FISSORA_WRITE_FIELD(type, name, def) j[#name] = o.name;

}  // namespace

Result<JobConfig> read_job_config(const nlohmann::ordered_json& j, std::vector<std::string>& warnings) {
  return read_record(j, JobConfig{}, kJobConfigFields, std::string(), true, warnings);
}

Result<JobConfig> read_job_config(const nlohmann::ordered_json& j) {
  Notes dropped;
  return read_job_config(j, dropped);
}

Result<FissionOptions> read_fission_options(const nlohmann::ordered_json& j, std::vector<std::string>& warnings) {
  return read_fission_at(j, {}, warnings);
}
Result<ConvertOptions> read_convert_options(const nlohmann::ordered_json& j, std::vector<std::string>& warnings) {
  return read_convert_at(j, {}, warnings);
}
Result<QualityOptions> read_quality_options(const nlohmann::ordered_json& j, std::vector<std::string>& warnings) {
  return read_quality_at(j, {}, warnings);
}
Result<FissionOptions> read_fission_options(const nlohmann::ordered_json& j) {
  Notes dropped;
  return read_fission_options(j, dropped);
}
Result<ConvertOptions> read_convert_options(const nlohmann::ordered_json& j) {
  Notes dropped;
  return read_convert_options(j, dropped);
}
Result<QualityOptions> read_quality_options(const nlohmann::ordered_json& j) {
  Notes dropped;
  return read_quality_options(j, dropped);
}

nlohmann::ordered_json to_json(const FissionOptions& o) {
  json j = json::object();
  FISSORA_FISSION_FIELDS(FISSORA_WRITE_FIELD)
  return j;
}

nlohmann::ordered_json to_json(const ConvertOptions& o) {
  json j = json::object();
  FISSORA_CONVERT_FIELDS(FISSORA_WRITE_FIELD)
  return j;
}

nlohmann::ordered_json to_json(const QualityOptions& o) {
  json j = json::object();
  FISSORA_QUALITY_FIELDS(FISSORA_WRITE_FIELD)
  return j;
}

nlohmann::ordered_json to_json(const JobConfig& c) {
  json kind = json::object();
  if (const auto* f = std::get_if<FissionKind>(&c.kind)) {
    kind["type"] = "fission";
    kind["options"] = to_json(f->options);
    kind["fission"] = f->fission;
  } else {
    const auto& k = std::get<ConvertKind>(c.kind);
    kind["type"] = "convert";
    kind["options"] = to_json(k.options);
  }
  json j = json::object();
  j["srcDir"] = c.srcDir;
  j["dstDir"] = c.dstDir;
  j["quality"] = to_json(c.quality);
  j["kind"] = std::move(kind);
  return j;
}

}  // namespace fissora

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

#include "options/job_config.h"

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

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

// ---------------------------------------------------------------------------
// Records

template <class Rec>
struct Field {
  std::string_view name;
  ReadError (*read)(const json& v, Rec& rec, const std::string& path);
};

// Walks the members of j in order into rec. Members not in `fields` (and
// `skip`) are passed over whatever their value; a field met twice is refused.
// With `required`, every field must be present.
template <class Rec, std::size_t N>
Result<Rec> read_record(const json& j, Rec rec, const std::array<Field<Rec>, N>& fields, const std::string& prefix,
                        bool required, std::string_view skip = {}) {
  if (!j.is_object()) return invalid_type(j, "an object", prefix);
  std::array<bool, N> seen{};
  for (const auto& [name, value] : j.get_ref<const json::object_t&>()) {
    if (!skip.empty() && name == skip) continue;
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].name != name) continue;
      std::string path = join_path(prefix, name);
      if (seen[i]) return duplicate_field(path);
      seen[i] = true;
      if (auto err = fields[i].read(value, rec, path)) return std::move(*err);
      break;
    }
  }
  if (required) {
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i]) return missing_field(join_path(prefix, fields[i].name));
    }
  }
  return rec;
}

#define FISSORA_FIELD_ENTRY(Rec, type, name, def)                                      \
  Field<Rec>{#name, [](const json& v, Rec& r, const std::string& path) -> ReadError { \
               return read_value(v, r.name, path);                                    \
             }},

#define FISSORA_FISSION_ENTRY(type, name, def) FISSORA_FIELD_ENTRY(FissionOptions, type, name, def)
#define FISSORA_CONVERT_ENTRY(type, name, def) FISSORA_FIELD_ENTRY(ConvertOptions, type, name, def)
#define FISSORA_QUALITY_ENTRY(type, name, def) FISSORA_FIELD_ENTRY(QualityOptions, type, name, def)

#define FISSORA_COUNT_FIELD(type, name, def) +1

const std::array<Field<FissionOptions>, 0 FISSORA_FISSION_FIELDS(FISSORA_COUNT_FIELD)> kFissionFields{
    {FISSORA_FISSION_FIELDS(FISSORA_FISSION_ENTRY)}};
const std::array<Field<ConvertOptions>, 0 FISSORA_CONVERT_FIELDS(FISSORA_COUNT_FIELD)> kConvertFields{
    {FISSORA_CONVERT_FIELDS(FISSORA_CONVERT_ENTRY)}};
const std::array<Field<QualityOptions>, 0 FISSORA_QUALITY_FIELDS(FISSORA_COUNT_FIELD)> kQualityFields{
    {FISSORA_QUALITY_FIELDS(FISSORA_QUALITY_ENTRY)}};

static_assert(kFissionFields.size() == 67);
static_assert(kConvertFields.size() == 8);
static_assert(kQualityFields.size() == 12);

Result<FissionOptions> read_fission_at(const json& j, const std::string& prefix) {
  return read_record(j, FissionOptions{}, kFissionFields, prefix, false);
}
Result<ConvertOptions> read_convert_at(const json& j, const std::string& prefix) {
  return read_record(j, ConvertOptions{}, kConvertFields, prefix, false);
}
Result<QualityOptions> read_quality_at(const json& j, const std::string& prefix) {
  return read_record(j, QualityOptions{}, kQualityFields, prefix, false);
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
     [](const json& v, FissionKind& k, const std::string& path) -> ReadError {
       return take(read_fission_at(v, path), k.options);
     }},
    {"fission",
     [](const json& v, FissionKind& k, const std::string& path) -> ReadError {
       return read_value(v, k.fission, path);
     }},
}};

const std::array<Field<ConvertKind>, 1> kConvertKindFields{{
    {"options",
     [](const json& v, ConvertKind& k, const std::string& path) -> ReadError {
       return take(read_convert_at(v, path), k.options);
     }},
}};

constexpr std::string_view kTag = "type";

// The kind is tagged inside its own object: `type` chooses the record that
// the other members are read as.
Result<JobKind> read_kind_at(const json& j, const std::string& prefix) {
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
    auto r = read_record(j, FissionKind{}, kFissionKindFields, prefix, true, kTag);
    if (!r) return make_error(r.error());
    return JobKind{std::move(r).value()};
  }
  if (type == "convert") {
    auto r = read_record(j, ConvertKind{}, kConvertKindFields, prefix, true, kTag);
    if (!r) return make_error(r.error());
    return JobKind{std::move(r).value()};
  }
  return make_error("unknown variant " + std::string("`") + type + "`, expected `fission` or `convert`" +
                    for_path(tag_path));
}

const std::array<Field<JobConfig>, 4> kJobConfigFields{{
    {"srcDir", [](const json& v, JobConfig& c, const std::string& path) -> ReadError {
       return read_value(v, c.srcDir, path);
     }},
    {"dstDir", [](const json& v, JobConfig& c, const std::string& path) -> ReadError {
       return read_value(v, c.dstDir, path);
     }},
    {"quality", [](const json& v, JobConfig& c, const std::string& path) -> ReadError {
       return take(read_quality_at(v, path), c.quality);
     }},
    {"kind", [](const json& v, JobConfig& c, const std::string& path) -> ReadError {
       return take(read_kind_at(v, path), c.kind);
     }},
}};

#define FISSORA_WRITE_FIELD(type, name, def) j[#name] = o.name;

}  // namespace

Result<JobConfig> read_job_config(const nlohmann::ordered_json& j) {
  return read_record(j, JobConfig{}, kJobConfigFields, std::string(), true);
}

Result<FissionOptions> read_fission_options(const nlohmann::ordered_json& j) { return read_fission_at(j, {}); }
Result<ConvertOptions> read_convert_options(const nlohmann::ordered_json& j) { return read_convert_at(j, {}); }
Result<QualityOptions> read_quality_options(const nlohmann::ordered_json& j) { return read_quality_at(j, {}); }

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

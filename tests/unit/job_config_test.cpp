/*
 * Checks the JSON text parser and the job configuration reader and writer against each other.
 * Local helpers build configuration text, read it through parse_json_text and then
 * read_job_config, and compare two configurations member by member as a list of dotted paths. The
 * changed_* builders move every option member off its default through the field list macros, so a
 * round trip through to_json and back exposes any member that the writer or the reader skips.
 * Edge-case tables pin the exact error text the reader gives for missing, repeated, mistyped and
 * out-of-range members.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "options/job_config.h"
#include "options/limits.h"
#include "options/option_record.h"
#include "support/option_diff.h"
#include "text/json_text.h"

using namespace fissora;
using json = nlohmann::ordered_json;

namespace {

using test::diff;

// Returns the dotted path of each member that differs, in a fixed order: srcDir, dstDir, the
// quality members, then kind. The option records are compared by the test::diff overloads, and the
// names they return get a prefix here. When the two variants hold different alternatives, only
// "kind" is reported, because their options cannot be compared.
std::vector<std::string> diff(const JobConfig& a, const JobConfig& b) {
  std::vector<std::string> out;
  if (a.srcDir != b.srcDir) out.push_back("srcDir");
  if (a.dstDir != b.dstDir) out.push_back("dstDir");
  for (auto& n : diff(a.quality, b.quality)) out.push_back("quality." + n);
  // Comparing the indices first means that once a holds a FissionKind, get_if on b below also
  // finds one.
  if (a.kind.index() != b.kind.index()) {
    out.push_back("kind");
  } else if (auto* fa = std::get_if<FissionKind>(&a.kind)) {
    auto* fb = std::get_if<FissionKind>(&b.kind);
    if (fa->fission != fb->fission) out.push_back("kind.fission");
    for (auto& n : diff(fa->options, fb->options)) out.push_back("kind.options." + n);
  } else {
    // Both variants hold the same alternative and it is not FissionKind, so both are read as
    // ConvertKind.
    for (auto& n : diff(std::get<ConvertKind>(a.kind).options, std::get<ConvertKind>(b.kind).options))
      out.push_back("kind.options." + n);
  }
  return out;
}

// Collects pointers to the option_records() entries whose record field equals the given name, such
// as "fission". The tests compare this count with the number of changed or written members.
std::vector<const OptionRecord*> records_of(std::string_view record) {
  std::vector<const OptionRecord*> out;
  for (const auto& r : option_records())
    if (r.record == record) out.push_back(&r);
  return out;
}

// Every member moved away from its default, so that a member the reader or
// the writer forgets shows up as a difference.
// A member with a range moves to the end of it that it is not at, so that
// the reader takes it back as it is.
void change(bool& v, std::string_view, std::string_view) { v = !v; }
// Appending means the result always differs from the old value, even when that value is empty.
void change(std::string& v, std::string_view, std::string_view) { v += "·x"; }
template <class T>
void change(T& v, std::string_view record, std::string_view key) {
  if (auto r = member_range(record, key)) {
    // Comparing through double lets one line serve both integer and floating members.
    v = static_cast<double>(v) == r->max ? static_cast<T>(r->min) : static_cast<T>(r->max);
    return;
  }
  if constexpr (std::is_same_v<T, double>) v = v + 0.375;
  else v = v * 3 + 7;
}

// Each field-list entry expands to one change call with the record name and the stringized member
// name, which are the keys member_range looks up. The def argument is not used.
#define CHANGE_FISSION(type, name, def) change(o.name, "fission", #name);
#define CHANGE_CONVERT(type, name, def) change(o.name, "convert", #name);
#define CHANGE_QUALITY(type, name, def) change(o.name, "quality", #name);
// Starts from the defaults and changes every listed member, so diff against FissionOptions{}
// should list all of them. RoundTripsEveryMember checks that count against records_of.
FissionOptions changed_fission() {
  FissionOptions o;
  FISSORA_FISSION_FIELDS(CHANGE_FISSION)
  return o;
}
ConvertOptions changed_convert() {
  ConvertOptions o;
  FISSORA_CONVERT_FIELDS(CHANGE_CONVERT)
  return o;
}
QualityOptions changed_quality() {
  QualityOptions o;
  FISSORA_QUALITY_FIELDS(CHANGE_QUALITY)
  return o;
}
#undef CHANGE_FISSION
#undef CHANGE_CONVERT
#undef CHANGE_QUALITY

// Parse failures get a "parse: " prefix so they can be told apart from reader errors. Otherwise
// the reader's Result is returned as it is.
Result<JobConfig> read_text(const std::string& text) {
  auto j = parse_json_text(text);
  if (!j) return make_error("parse: " + j.error());
  return read_job_config(*j);
}

// Builds a whole fission job from raw quality text and the kind members that follow "type". The
// caller writes those members in full, for example R"("options":{},"fission":1)".
std::string fission_config(const std::string& quality, const std::string& kind_rest) {
  return R"({"srcDir":"C:\\in","dstDir":"C:\\out","quality":)" + quality + R"(,"kind":{"type":"fission",)" +
         kind_rest + "}}";
}

// Puts an options object into a fission job with empty quality and a count of 2. That count lies
// inside 1 … 99, so only the options decide the outcome.
std::string with_options(const std::string& options) {
  return fission_config("{}", R"("options":)" + options + R"(,"fission":2)");
}

}  // namespace

// The parser must keep repeated keys as separate members, in text order; the reader relies on this
// to report duplicate fields. Iterating object_t walks the stored members directly instead of
// looking them up by key.
TEST(ParseJsonText, KeepsRepeatedMembersInOrder) {
  auto members = [](const json& j) {
    std::vector<std::pair<std::string, json>> out;
    for (const auto& m : j.get_ref<const json::object_t&>()) out.emplace_back(m.first, m.second);
    return out;
  };
  // The text repeats "a" at the top level, "c" inside b, and "d" inside the array's object.
  auto j = parse_json_text(R"({"a":1,"b":{"c":true,"c":false},"a":[1,{"d":null,"d":2}]})");
  ASSERT_TRUE(j) << j.error();
  auto top = members(*j);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0].first, "a");
  EXPECT_EQ(top[0].second, 1);
  // The nested object still holds both "c" members.
  EXPECT_EQ(members(top[1].second).size(), 2u);
  EXPECT_EQ(top[2].first, "a");
  auto inner = members(top[2].second[1]);
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_TRUE(inner[0].second.is_null());
  EXPECT_EQ(inner[1].second, 2);
}

TEST(ParseJsonText, MatchesTheLibraryParserWithoutRepeats) {
  // Many siblings holding containers: appending must not leave the parser
  // pointing into storage that has moved.
  std::string text = R"({"list":[)";
  for (int i = 0; i < 200; ++i) {
    if (i) text += ",";
    text += R"({"i":)" + std::to_string(i) + R"(,"x":[1.5,-2,"s\u00e9",{"deep":[[],{}]}],"u":18446744073709551615})";
  }
  text += R"(],"t":"中文","n":null,"f":false})";
  auto mine = parse_json_text(text);
  ASSERT_TRUE(mine) << mine.error();
  EXPECT_EQ(*mine, json::parse(text));
  // 18446744073709551615 is the largest u64 and must stay an unsigned integer after parsing.
  // Comparing the whole tree with json::parse shows that, when no key repeats, the result matches
  // the library's own.
  EXPECT_TRUE((*mine)["list"][199]["u"].is_number_unsigned());
}

TEST(ParseJsonText, RefusesBadTextWithTheParsersMessage) {
  // Each text fails in a different way: empty input, an unclosed object, a trailing comma,
  // trailing text, an unclosed array, a missing colon and a cut-off literal.
  for (const char* text : {"", "{", R"({"a":1,})", R"({"a":1} x)", "[1,2", R"({"a" 1})", "nul"}) {
    SCOPED_TRACE(text);
    auto j = parse_json_text(text);
    ASSERT_FALSE(j);
    EXPECT_NE(j.error().find("parse error"), std::string::npos) << j.error();
    // The message must contain "parse error" but must not begin with the library's
    // "[json.exception" prefix.
    EXPECT_NE(j.error().rfind("[json.exception", 0), 0u) << j.error();
  }
  // A bare scalar with surrounding spaces is accepted. The rule that the top level must be an
  // object belongs to the reader.
  auto scalar = parse_json_text(" 42 ");
  ASSERT_TRUE(scalar);
  EXPECT_EQ(*scalar, 42);
}

// Each case expects either success (empty error) or an exact message naming the member by its
// dotted path. Integers written as floats are refused even when whole; 1e2 is reported as 100.0.
// The i32 bounds are exact, integers are accepted for f64 members, and unknown members are ignored
// even when repeated. A repeated known member is refused before its value is looked at.
TEST(JobConfigReading, EdgeCases) {
  struct Case {
    std::string name, text, error;   // error empty: must be read
  } cases[] = {
      {"empty quality and convert options", R"({"srcDir":"a","dstDir":"b","quality":{},"kind":{"type":"convert","options":{}}})", ""},
      {"fission without fission", fission_config("{}", R"("options":{})"), "missing field `kind.fission`"},
      {"fission without options", fission_config("{}", R"("fission":2)"), "missing field `kind.options`"},
      {"convert without options", R"({"srcDir":"a","dstDir":"b","quality":{},"kind":{"type":"convert"}})", "missing field `kind.options`"},
      {"missing srcDir", R"({"dstDir":"b","quality":{},"kind":{"type":"convert","options":{}}})", "missing field `srcDir`"},
      {"missing dstDir", R"({"srcDir":"a","quality":{},"kind":{"type":"convert","options":{}}})", "missing field `dstDir`"},
      {"missing quality", R"({"srcDir":"a","dstDir":"b","kind":{"type":"convert","options":{}}})", "missing field `quality`"},
      {"missing kind", R"({"srcDir":"a","dstDir":"b","quality":{}})", "missing field `kind`"},
      {"crf with fraction", fission_config(R"({"crf":23.5})", R"("options":{},"fission":1)"),
       "invalid type: floating point `23.5`, expected i32 for `quality.crf`"},
      {"crf whole but written as float", fission_config(R"({"crf":3.0})", R"("options":{},"fission":1)"),
       "invalid type: floating point `3.0`, expected i32 for `quality.crf`"},
      {"crf in exponent form", fission_config(R"({"crf":1e2})", R"("options":{},"fission":1)"),
       "invalid type: floating point `100.0`, expected i32 for `quality.crf`"},
      {"integer above i32", with_options(R"({"sampleRate":2147483648})"),
       "invalid value: integer `2147483648`, expected i32 for `kind.options.sampleRate`"},
      {"integer below i32", with_options(R"({"temperature":-2147483649})"),
       "invalid value: integer `-2147483649`, expected i32 for `kind.options.temperature`"},
      {"integer at i32 limits", with_options(R"({"sampleRate":2147483647,"trimMs":-2147483648})"), ""},
      {"cropPercent given an integer", with_options(R"({"cropPercent":3})"), ""},
      {"number given a string", with_options(R"({"cropPercent":"3"})"),
       "invalid type: string \"3\", expected f64 for `kind.options.cropPercent`"},
      {"fission count negative", fission_config("{}", R"("options":{},"fission":-1)"),
       "invalid value: integer `-1`, expected a whole number in 1 … 99 for `kind.fission`"},
      {"fission count zero", fission_config("{}", R"("options":{},"fission":0)"),
       "invalid value: integer `0`, expected a whole number in 1 … 99 for `kind.fission`"},
      {"fission count with fraction", fission_config("{}", R"("options":{},"fission":1.5)"),
       "invalid type: floating point `1.5`, expected u64 for `kind.fission`"},
      {"fission count at u64 max", fission_config("{}", R"("options":{},"fission":18446744073709551615)"),
       "invalid value: integer `18446744073709551615`, expected a whole number in 1 … 99 for `kind.fission`"},
      {"fission count beyond u64", fission_config("{}", R"("options":{},"fission":18446744073709551616)"),
       "invalid value: floating point"},
      {"unknown members anywhere, repeated too",
       R"({"x":1,"x":null,"srcDir":"a","dstDir":"b","quality":{"zzz":[1],"zzz":{}},"kind":{"type":"fission","extra":"?","options":{"nope":null,"nope":1},"fission":1}})",
       ""},
      {"fission member inside a conversion", R"({"srcDir":"a","dstDir":"b","quality":{},"kind":{"type":"convert","options":{},"fission":"many"}})", ""},
      {"repeated known member", fission_config(R"({"crf":20,"crf":21})", R"("options":{},"fission":1)"),
       "duplicate field `quality.crf`"},
      {"repeat refused before its value is looked at", fission_config(R"({"crf":20,"crf":"x"})", R"("options":{},"fission":1)"),
       "duplicate field `quality.crf`"},
      {"repeated top-level member", R"({"srcDir":"a","srcDir":"a","dstDir":"b","quality":{},"kind":{"type":"convert","options":{}}})",
       "duplicate field `srcDir`"},
      {"repeated options", fission_config("{}", R"("options":{},"options":{},"fission":1)"), "duplicate field `kind.options`"},
      {"repeated type", R"({"srcDir":"a","dstDir":"b","quality":{},"kind":{"type":"convert","type":"convert","options":{}}})",
       "duplicate field `kind.type`"},
      {"wmPos null", with_options(R"({"wmPos":null})"), "invalid type: null, expected a string for `kind.options.wmPos`"},
      {"boolean given 1", with_options(R"({"scale":1})"), "invalid type: integer `1`, expected a boolean for `kind.options.scale`"},
      {"boolean given a string", with_options(R"({"crop":"true"})"),
       "invalid type: string \"true\", expected a boolean for `kind.options.crop`"},
      {"text given a number", R"({"srcDir":5,"dstDir":"b","quality":{},"kind":{"type":"convert","options":{}}})",
       "invalid type: integer `5`, expected a string for `srcDir`"},
      {"convert option of wrong type", R"({"srcDir":"a","dstDir":"b","quality":{},"kind":{"type":"convert","options":{"customRatioW":"9"}}})",
       "invalid type: string \"9\", expected f64 for `kind.options.customRatioW`"},
      {"unknown kind", R"({"srcDir":"a","dstDir":"b","quality":{},"kind":{"type":"foo","options":{}}})",
       "unknown variant `foo`, expected `fission` or `convert` for `kind.type`"},
      {"kind names compared exactly", R"({"srcDir":"a","dstDir":"b","quality":{},"kind":{"type":"Fission","options":{},"fission":1}})",
       "unknown variant `Fission`, expected `fission` or `convert` for `kind.type`"},
      {"missing type", R"({"srcDir":"a","dstDir":"b","quality":{},"kind":{"options":{}}})", "missing field `kind.type`"},
      {"type not a string", R"({"srcDir":"a","dstDir":"b","quality":{},"kind":{"type":null,"options":{}}})",
       "invalid type: null, expected a string for `kind.type`"},
      {"quality not an object", fission_config("[]", R"("options":{},"fission":1)"),
       "invalid type: sequence, expected an object for `quality`"},
      {"options not an object", with_options("true"), "invalid type: boolean `true`, expected an object for `kind.options`"},
      {"kind not an object", R"({"srcDir":"a","dstDir":"b","quality":{},"kind":"fission"})",
       "invalid type: string \"fission\", expected an object for `kind`"},
      {"configuration not an object", "[1]", "invalid type: sequence, expected an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_text(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else if (r) {
      ADD_FAILURE() << "read, expected: " << c.error;
    } else {
      // A count beyond u64 reaches the reader as a floating point number. Only the start of the
      // message is compared, which leaves the float's printed form open.
      if (c.error == "invalid value: floating point") {
        EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
      } else {
        EXPECT_EQ(r.error(), c.error);
      }
    }
  }
}

// Empty option objects take each member's default. The explicit checks pin a few of those
// defaults, and diff against a default-constructed record covers every member at once. Non-ASCII
// paths and escaped backslashes come back unchanged.
TEST(JobConfigReading, EmptyOptionsTakeTheCoreDefaults) {
  auto r = read_text(R"({"srcDir":"C:\\素材","dstDir":"D:\\out","quality":{},"kind":{"type":"convert","options":{}}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->srcDir, "C:\\素材");
  EXPECT_EQ(r->dstDir, "D:\\out");
  // as_convert gives null when the kind holds the fission alternative.
  const auto* conv = as_convert(*r);
  ASSERT_NE(conv, nullptr);
  EXPECT_EQ(conv->options.direction, "toPortrait");
  EXPECT_EQ(conv->options.ratio, "9:16");
  EXPECT_EQ(conv->options.mode, "blur");
  EXPECT_EQ(conv->options.resolution, "1080p");
  EXPECT_TRUE(diff(conv->options, ConvertOptions{}).empty());
  EXPECT_EQ(r->quality.encoder, "auto");
  EXPECT_EQ(r->quality.crf, 23);
  EXPECT_EQ(r->quality.audioCodec, "aac");
  EXPECT_EQ(r->quality.audioBitrate, "128k");
  EXPECT_EQ(r->quality.container, "keep");
  EXPECT_TRUE(diff(r->quality, QualityOptions{}).empty());
}

// Only the members given in the text differ from the defaults. diff lists them in field order
// (scale, cropPercent, shiftPx, wmScale), not in the order of the text.
TEST(JobConfigReading, ValuesLandInTheirMembers) {
  auto r = read_text(fission_config(R"({"crf":18,"container":"mkv"})",
                                    R"("fission":7,"options":{"cropPercent":3,"scale":false,"shiftPx":40,"wmScale":55.5})"));
  ASSERT_TRUE(r) << r.error();
  const auto* f = as_fission(*r);
  ASSERT_NE(f, nullptr);
  // The copy count is read as an unsigned number, hence 7u.
  EXPECT_EQ(f->fission, 7u);
  // cropPercent was written as the integer 3 and is stored as a double.
  EXPECT_DOUBLE_EQ(f->options.cropPercent, 3.0);
  EXPECT_FALSE(f->options.scale);
  EXPECT_EQ(f->options.shiftPx, 40);
  EXPECT_DOUBLE_EQ(f->options.wmScale, 55.5);
  EXPECT_EQ(f->options.wmPos, "random");   // left out: the core's default
  EXPECT_EQ(diff(f->options, FissionOptions{}), (std::vector<std::string>{"scale", "cropPercent", "shiftPx", "wmScale"}));
  EXPECT_EQ(r->quality.crf, 18);
  EXPECT_EQ(r->quality.container, "mkv");
}

TEST(JobConfigReading, OptionReadersStandAlone) {
  // The option readers work on a bare object. Their error paths name the member alone, with no
  // quality or kind.options prefix.
  auto f = read_fission_options(json::object());
  ASSERT_TRUE(f);
  EXPECT_TRUE(diff(*f, FissionOptions{}).empty());

  auto q = read_quality_options(json{{"crf", 23.5}});
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error(), "invalid type: floating point `23.5`, expected i32 for `crf`");

  auto c = read_convert_options(json{{"direction", "toLandscape"}, {"blurSigma", 7}});
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->direction, "toLandscape");
  EXPECT_DOUBLE_EQ(c->blurSigma, 7.0);

  // An array where an object is expected gives a message with no member suffix.
  auto bad = read_convert_options(json::array());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid type: sequence, expected an object");
}

// Each configuration makes the trip twice: straight through to_json and read_job_config, and
// through dump text so that the parser is involved too. The paths hold non-ASCII characters, a
// space and a quote that needs escaping. A count of 17 lies inside 1 … 99.
TEST(JobConfigWriting, RoundTripsEveryMember) {
  JobConfig fission{"C:\\源 目录", "D:\\out\"q", changed_quality(), FissionKind{changed_fission(), 17}};
  JobConfig convert{"/in", "/out", changed_quality(), ConvertKind{changed_convert()}};
  for (const auto* cfg : {&fission, &convert}) {
    SCOPED_TRACE(cfg == &fission ? "fission" : "convert");
    auto direct = read_job_config(to_json(*cfg));
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_EQ(diff(*direct, *cfg), std::vector<std::string>{});

    auto through_text = read_text(to_json(*cfg).dump());
    ASSERT_TRUE(through_text) << through_text.error();
    EXPECT_EQ(diff(*through_text, *cfg), std::vector<std::string>{});
  }
  // The changed records really differ from the defaults in every member.
  EXPECT_EQ(diff(changed_fission(), FissionOptions{}).size(), records_of("fission").size());
  EXPECT_EQ(diff(changed_convert(), ConvertOptions{}).size(), records_of("convert").size());
  EXPECT_EQ(diff(changed_quality(), QualityOptions{}).size(), records_of("quality").size());
}

// Because ordered_json keeps insertion order, key order reflects the order to_json writes members
// in. The test pins that order for the top level, kind and quality, and checks that each options
// member appears exactly once.
TEST(JobConfigWriting, MembersInDeclarationOrder) {
  auto keys = [](const json& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) out.push_back(k);
    return out;
  };
  JobConfig f{"a", "b", {}, FissionKind{{}, 3}};
  json jf = to_json(f);
  EXPECT_EQ(keys(jf), (std::vector<std::string>{"srcDir", "dstDir", "quality", "kind"}));
  EXPECT_EQ(keys(jf["kind"]), (std::vector<std::string>{"type", "options", "fission"}));
  EXPECT_EQ(jf["kind"]["type"], "fission");
  // The count is written as an unsigned number, the form the reader accepts for kind.fission.
  EXPECT_TRUE(jf["kind"]["fission"].is_number_unsigned());
  EXPECT_EQ(keys(jf["quality"]),
            (std::vector<std::string>{"resolutionMode", "customW", "customH", "encoder", "rateMode", "crf", "bitrate",
                                      "preset", "pixFmt", "audioCodec", "audioBitrate", "container"}));
  // Every member of the record once; the order is the declaration's.
  auto fk = keys(jf["kind"]["options"]);
  std::set<std::string> declared;
  // Each record id is a key the writer must emit. Comparing as sets checks membership, and the
  // size check below rules out repeats.
  for (const auto* r : records_of("fission")) declared.emplace(r->id);
  EXPECT_EQ(std::set<std::string>(fk.begin(), fk.end()), declared);
  EXPECT_EQ(fk.size(), declared.size());
  EXPECT_EQ(fk.front(), "scale");
  EXPECT_EQ((std::vector<std::string>(fk.end() - 3, fk.end())),
            (std::vector<std::string>{"diversity", "verify", "seed"}));
  EXPECT_TRUE(jf["kind"]["options"]["seed"].is_number_unsigned());
  // Integer members are written as integers, so the strict reader takes them back.
  EXPECT_TRUE(jf["kind"]["options"]["shiftPx"].is_number_integer());
  EXPECT_TRUE(jf["kind"]["options"]["cropPercent"].is_number_float());

  // A conversion kind is written with no fission member at all.
  json jc = to_json(JobConfig{"a", "b", {}, ConvertKind{}});
  EXPECT_EQ(keys(jc["kind"]), (std::vector<std::string>{"type", "options"}));
  EXPECT_EQ(jc["kind"]["type"], "convert");
  EXPECT_EQ(keys(jc["kind"]["options"]),
            (std::vector<std::string>{"direction", "mode", "ratio", "customRatioW", "customRatioH", "bgColor",
                                      "blurSigma", "resolution"}));
}

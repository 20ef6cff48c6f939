// The ranges the configuration reader holds numbers to: counts and sizes past
// theirs are refused with the member and the range, sliders are held with a
// warning, and members that no record has are named with the nearest one.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "options/job_config.h"
#include "options/limits.h"
#include "options/presets.h"
#include "text/json_text.h"

using namespace fissora;
using json = nlohmann::ordered_json;

namespace {

// A fission job with `kind_json` (the members after "type") and `quality_json`.
std::string fission_text(const std::string& kind_rest, const std::string& quality = "{}") {
  return R"({"srcDir":"/in","dstDir":"/out","quality":)" + quality + R"(,"kind":{"type":"fission",)" + kind_rest + "}}";
}

// config starts as an error with an empty message, so a Read that was never filled counts as a
// failure. warnings collects what the reader reports.
struct Read {
  Result<JobConfig> config = make_error("");
  std::vector<std::string> warnings;
};

// Like read_text, but it calls the form of read_job_config that also returns warnings.
Read read_config(const std::string& text) {
  Read r;
  auto j = parse_json_text(text);
  if (!j) {
    r.config = make_error("parse: " + j.error());
    return r;
  }
  r.config = read_job_config(*j, r.warnings);
  return r;
}

}  // namespace

// Out-of-range counts and sizes are refused, and the message names both the member and the range.
// A negative value or the u64 maximum is reported exactly as written. seed stops at 2^53 − 1, so
// 2^53 is refused.
TEST(ConfigLimits, CountsAndSizesPastTheirRangeAreRefusedNamingMemberAndRange) {
  struct Row {
    const char* name;
    std::string text;
    std::string error;   // exact
  } rows[] = {
      {"copies -1 stays -1", fission_text(R"("options":{},"fission":-1)"),
       "invalid value: integer `-1`, expected a whole number in 1 … 99 for `kind.fission`"},
      {"copies 0", fission_text(R"("options":{},"fission":0)"),
       "invalid value: integer `0`, expected a whole number in 1 … 99 for `kind.fission`"},
      {"copies 100", fission_text(R"("options":{},"fission":100)"),
       "invalid value: integer `100`, expected a whole number in 1 … 99 for `kind.fission`"},
      {"copies a billion", fission_text(R"("options":{},"fission":1000000000)"),
       "invalid value: integer `1000000000`, expected a whole number in 1 … 99 for `kind.fission`"},
      {"copies 2^64 - 1 (a wrapped -1)", fission_text(R"("options":{},"fission":18446744073709551615)"),
       "invalid value: integer `18446744073709551615`, expected a whole number in 1 … 99 for `kind.fission`"},
      {"seed -1", fission_text(R"("options":{"seed":-1},"fission":2)"),
       "invalid value: integer `-1`, expected a whole number in 0 … 9007199254740991 for `kind.options.seed`"},
      {"seed 2^64 - 1", fission_text(R"("options":{"seed":18446744073709551615},"fission":2)"),
       "invalid value: integer `18446744073709551615`, expected a whole number in 0 … 9007199254740991 for "
       "`kind.options.seed`"},
      {"seed 2^53", fission_text(R"("options":{"seed":9007199254740992},"fission":2)"),
       "invalid value: integer `9007199254740992`, expected a whole number in 0 … 9007199254740991 for "
       "`kind.options.seed`"},
      {"custom width 16000", fission_text(R"("options":{},"fission":2)", R"({"customW":16000})"),
       "invalid value: integer `16000`, expected a whole number in 2 … 7680 for `quality.customW`"},
      {"custom height 7681", fission_text(R"("options":{},"fission":2)", R"({"customH":7681})"),
       "invalid value: integer `7681`, expected a whole number in 2 … 7680 for `quality.customH`"},
      {"custom width -1080", fission_text(R"("options":{},"fission":2)", R"({"customW":-1080})"),
       "invalid value: integer `-1080`, expected a whole number in 2 … 7680 for `quality.customW`"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Read r = read_config(row.text);
    ASSERT_FALSE(r.config);
    EXPECT_EQ(r.config.error(), row.error);
  }
  // The ends of each range are taken as they are.
  for (const auto& [text, copies, seed, width] :
       {std::tuple{fission_text(R"("options":{"seed":0},"fission":1)", R"({"customW":2})"), 1u, 0ull, 2},
        std::tuple{fission_text(R"("options":{"seed":9007199254740991},"fission":99)", R"({"customW":7680})"), 99u,
                   9007199254740991ull, 7680}}) {
    // The range ends (1 and 99 copies, seed 0 and 9007199254740991, width 2 and 7680) are read
    // unchanged and raise no warning.
    const Read r = read_config(text);
    ASSERT_TRUE(r.config) << r.config.error();
    EXPECT_EQ(as_fission(*r.config)->fission, copies);
    EXPECT_EQ(as_fission(*r.config)->options.seed, seed);
    EXPECT_EQ(r.config->quality.customW, width);
    EXPECT_EQ(r.warnings, std::vector<std::string>{});
  }
}

// Slider values outside their range are held at the nearer end, with one warning each: crf 45 →
// 40, cropPercent 15 → 10, temperature 100 → 3000, shiftPx −4 → 2. wmOpacity 0.5 lies inside its
// range, stays as given and adds no warning.
TEST(ConfigLimits, SlidersPastTheirRangeAreHeldWithOneWarningEach) {
  const Read r = read_config(fission_text(R"("options":{"cropPercent":15,"temperature":100,"wmOpacity":0.5,"shiftPx":-4},"fission":2)",
                                   R"({"crf":45})"));
  ASSERT_TRUE(r.config) << r.config.error();
  const auto& o = as_fission(*r.config)->options;
  EXPECT_DOUBLE_EQ(o.cropPercent, 10);
  EXPECT_EQ(o.temperature, 3000);
  EXPECT_DOUBLE_EQ(o.wmOpacity, 0.5);   // inside: as given
  EXPECT_EQ(o.shiftPx, 2);
  EXPECT_EQ(r.config->quality.crf, 40);
  EXPECT_EQ(r.warnings, (std::vector<std::string>{
                            "选项 quality.crf 的取值 45 超出范围（0 … 40），按 40 处理",
                            "选项 kind.options.cropPercent 的取值 15 超出范围（0.5 … 10），按 10 处理",
                            "选项 kind.options.temperature 的取值 100 超出范围（3000 … 9000），按 3000 处理",
                            "选项 kind.options.shiftPx 的取值 -4 超出范围（2 … 60），按 2 处理",
                        }));

  // The conversion record has sliders of its own under the same member name.
  const Read c = read_config(R"({"srcDir":"/in","dstDir":"/out","quality":{},"kind":{"type":"convert","options":{"blurSigma":0.4}}})");
  // blurSigma in the conversion record has the range 2 … 60, so 0.4 is held at 2.
  ASSERT_TRUE(c.config) << c.config.error();
  EXPECT_DOUBLE_EQ(as_convert(*c.config)->options.blurSigma, 2);
  EXPECT_EQ(c.warnings, std::vector<std::string>{"选项 kind.options.blurSigma 的取值 0.4 超出范围（2 … 60），按 2 处理"});
}

// Unknown members are skipped, each with a warning naming the nearest known member at the same
// level. "CRF" differs from "crf" only in case and still counts as unknown, so the later "crf":18
// is the value taken. The watermark default stays false because the misspelled member is ignored.
TEST(ConfigLimits, UnknownMembersAreNamedWithTheNearestKnownOneAndReadingGoesOn) {
  const Read r = read_config(R"({"srcDir":"/in","dstDir":"/out","outDir":"/x","quality":{"CRF":20,"crf":18},)"
                      R"("kind":{"type":"fission","options":{"watermak":true,"wmOpacty":0.3},"fission":3,"copies":5}})");
  ASSERT_TRUE(r.config) << r.config.error();
  EXPECT_FALSE(as_fission(*r.config)->options.watermark);   // the default, as before
  EXPECT_EQ(as_fission(*r.config)->fission, 3u);
  EXPECT_EQ(r.config->quality.crf, 18);
  EXPECT_EQ(r.warnings, (std::vector<std::string>{
                            "选项 outDir 不存在，已忽略（最接近的已知选项: dstDir）",
                            "选项 quality.CRF 不存在，已忽略（最接近的已知选项: crf）",
                            "选项 kind.options.watermak 不存在，已忽略（最接近的已知选项: watermark）",
                            "选项 kind.options.wmOpacty 不存在，已忽略（最接近的已知选项: wmOpacity）",
                            "选项 kind.copies 不存在，已忽略（最接近的已知选项: options）",
                        }));
}

// The page's own values and every preset lie inside the ranges: a job
// started from the page never meets a warning or a refusal.
TEST(ConfigLimits, PageDefaultsAndPresetsReadWithoutAWarning) {
  // Builds one fission job per preset over the page defaults, one conversion job for each
  // direction, and one from the plain default records with a count of 1. Each goes through to_json
  // and back without a warning.
  std::vector<JobConfig> configs;
  for (const auto& p : presets()) {
    FissionKind k{page_fission_defaults(), kPageFissionCount};
    apply_preset(k.options, p);
    configs.push_back(JobConfig{"/in", "/out", page_quality_defaults(), k});
  }
  for (const char* dir : {"toPortrait", "toLandscape"})
    configs.push_back(JobConfig{"/in", "/out", page_quality_defaults(), ConvertKind{page_convert_defaults(dir)}});
  configs.push_back(JobConfig{"/in", "/out", QualityOptions{}, FissionKind{FissionOptions{}, 1}});
  for (const auto& c : configs) {
    std::vector<std::string> warnings;
    auto r = read_job_config(to_json(c), warnings);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(warnings, std::vector<std::string>{});
  }
}

// The option records: every consumer holds a number to exactly the range the
// reader holds it to, the verify rendition leaves out what the records say,
// and the page's groups and the log line are the records' own order.
#include <gtest/gtest.h>

#include <set>
#include <type_traits>
#include <string>
#include <vector>

#include "filter/convert_graph.h"
#include "filter/encode_args.h"
#include "filter/fission_graph.h"
#include "filter/variant.h"
#include "job/copy/copy_plan.h"
#include "options/fission_items.h"
#include "options/job_config.h"
#include "options/limits.h"
#include "options/option_record.h"
#include "options/presets.h"
#include "text/json_text.h"

using namespace fissora;
using json = nlohmann::ordered_json;

namespace {

template <class T>
void set_number(T& member, double x) {
  if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) member = static_cast<T>(x);
}

// Options with member `id` set to x, past any range: built in code, so
// that the consumers must hold it on their own.
template <class Options>
Options with_member(Options o, std::string_view id, double x) {
#define FISSORA_SET(type, name, def) \
  if (id == #name) set_number(o.name, x);
  if constexpr (std::is_same_v<Options, FissionOptions>) {
    FISSORA_FISSION_FIELDS(FISSORA_SET)
  } else if constexpr (std::is_same_v<Options, ConvertOptions>) {
    FISSORA_CONVERT_FIELDS(FISSORA_SET)
  } else {
    FISSORA_QUALITY_FIELDS(FISSORA_SET)
  }
#undef FISSORA_SET
  return o;
}

// Everything a fission copy's processing writes for options `o`: the drawn
// variant's values, the filter graph and the encoder's arguments.
std::string fission_output(const FissionOptions& o, const QualityOptions& q = {}) {
  Rng rng(5);
  CopyVariant v = draw_variant(o, 1080, 1920, rng);
  v.wm_image = "/wm.png";
  FissionGraphInput in;
  in.W = 1080;
  in.H = 1920;
  in.audio_out = true;
  in.sample_rate = 44100;
  in.duration_us = 10'000'000;
  const FissionGraph g = build_fission_graph(o, in, v);
  JobConfig c{"/in", "/out", q, FissionKind{o, 2}};
  EncodeArgsInput e;
  e.config = &c;
  e.encoder = "libx264";
  e.input = "/in/a.mp4";
  e.graph = g.graph;
  e.audio_selector = g.audio_selector;
  e.has_audio = true;
  e.audio_bitrate = v.audio_bitrate;
  e.output = "/out/a.mp4";
  std::string out = g.graph;
  for (const auto& a : build_encode_args(e)) out += " " + a;
  return out + " speed " + std::to_string(v.speed) + " tilt " + std::to_string(v.rotation);
}

// Every fission switch on, so every member has its step.
FissionOptions all_on() {
  FissionOptions o;
  for (const auto& key : fission_item_keys()) *fission_switch(o, key) = true;
  o.wmRandomPos = false;
  o.audioBitrateRandom = false;
  return o;
}

}  // namespace

// A member far past either end of its range gives exactly what the end
// itself gives: the graph, the draws and the encoder's arguments hold it to
// the record's range, the one the reader holds it to, and no other.
TEST(OptionRecord, EveryConsumerHoldsANumberToTheRecordsRange) {
  int checked = 0;
  for (const auto& r : option_records()) {
    if (!r.has_range() || r.past != PastRange::Hold) continue;
    SCOPED_TRACE(std::string(r.record) + "." + std::string(r.id));
    const bool whole = r.type == "i32";
    const double span = *r.max - *r.min;
    const double below = *r.min - (whole ? 1000 : 10) * std::max(span, 1.0);
    const double above = *r.max + 10 * std::max(span, 1.0);
    if (r.record == "fission") {
      const FissionOptions o = all_on();
      EXPECT_EQ(fission_output(with_member(o, r.id, below)), fission_output(with_member(o, r.id, *r.min)));
      EXPECT_EQ(fission_output(with_member(o, r.id, above)), fission_output(with_member(o, r.id, *r.max)));
    } else if (r.record == "quality") {
      const FissionOptions o = all_on();
      const QualityOptions q;
      EXPECT_EQ(fission_output(o, with_member(q, r.id, below)), fission_output(o, with_member(q, r.id, *r.min)));
      EXPECT_EQ(fission_output(o, with_member(q, r.id, above)), fission_output(o, with_member(q, r.id, *r.max)));
    } else if (r.record == "convert") {
      ConvertOptions c;
      const auto graph = [&](double x) { return build_conversion_graph(with_member(c, r.id, x)).graph; };
      EXPECT_EQ(graph(below), graph(*r.min));
      EXPECT_EQ(graph(above), graph(*r.max));
    } else {
      ADD_FAILURE() << "a held member of a record no consumer here reads";
    }
    ++checked;
  }
  // The sliders of the page and the sample rate: a table that lost its ranges would check nothing.
  EXPECT_GE(checked, 20);
}

TEST(OptionRecord, TheReaderHoldsToTheSameRangeAndDefaultsLieInside) {
  for (const auto& r : option_records()) {
    SCOPED_TRACE(std::string(r.record) + "." + std::string(r.id));
    const auto range = member_range(r.record, r.id);
    ASSERT_EQ(range.has_value(), r.has_range() && r.past != PastRange::Take);
    if (!range) continue;
    EXPECT_EQ(range->min, *r.min);
    EXPECT_EQ(range->max, *r.max);
    EXPECT_LE(*r.min, *r.max);
    // The core's default, and the page's, lie in the range (the copy count's
    // core default 0 means "as configured" and is held by the runner).
    if (r.record == "kind") continue;
    EXPECT_GE(r.def.get<double>(), *r.min);
    EXPECT_LE(r.def.get<double>(), *r.max);
  }
  // The copy count's range is the record's, and the runner holds a count built in code to it.
  const OptionRecord& count = option_record("kind", "fission");
  EXPECT_EQ(copies_per_file(JobConfig{"/a", "/b", {}, FissionKind{{}, 5000}}), static_cast<uint64_t>(*count.max));
  EXPECT_EQ(copies_per_file(JobConfig{"/a", "/b", {}, FissionKind{{}, 0}}), static_cast<uint64_t>(*count.min));
}

// The verify rendition keeps the copy's framing and timing: a step its
// record marks as left out changes nothing there, while it does change the copy.
TEST(OptionRecord, TheRenditionLeavesOutExactlyTheMarkedSteps) {
  FissionGraphInput in;
  in.W = 1080;
  in.H = 1920;
  in.duration_us = 10'000'000;
  CopyVariant v;
  v.wm_image = "/wm.png";
  FissionOptions none;
  for (const auto& key : fission_item_keys()) *fission_switch(none, key) = false;
  const std::string plain = build_geometry_graph(none, in, v, {270, 480});
  int marked = 0;
  for (const auto& r : option_records()) {
    if (r.record != "fission" || r.control != "item") continue;
    SCOPED_TRACE(std::string(r.id));
    FissionOptions one = none;
    *fission_switch(one, r.id) = true;
    if (r.leaves_rendition) {
      ++marked;
      EXPECT_EQ(build_geometry_graph(one, in, v, {270, 480}), plain);
      EXPECT_NE(build_fission_graph(one, in, v).graph, build_fission_graph(none, in, v).graph);
    }
  }
  EXPECT_GT(marked, 0);
  // A framing step stays in.
  FissionOptions crop = none;
  crop.crop = true;
  EXPECT_NE(build_geometry_graph(crop, in, v, {270, 480}), plain);
}

TEST(OptionRecord, EveryMemberHasOneRecordAndThePageShowsEachItemOnce) {
  std::set<std::string> seen;
  for (const auto& r : option_records()) {
    EXPECT_TRUE(seen.insert(std::string(r.record) + "." + std::string(r.id)).second) << r.id;
    EXPECT_FALSE(r.type.empty()) << r.id;
  }
  const auto members = [](const json& j) { return j.size(); };
  EXPECT_EQ(seen.size(), members(to_json(FissionOptions{})) + members(to_json(ConvertOptions{})) +
                             members(to_json(QualityOptions{})) + 1);

  // Every item sits in one group, every parameter on its item's card.
  size_t items = 0, params = 0;
  for (const auto& g : fission_groups())
    for (const auto& it : g.items) {
      ++items;
      EXPECT_EQ(it.item->group, g.id);
      for (const auto* p : it.params) {
        EXPECT_EQ(p->item, it.item->id);
        ++params;
      }
    }
  size_t item_records = 0, param_records = 0;
  for (const auto& r : option_records()) {
    if (r.record != "fission") continue;
    if (r.control == "item") ++item_records;
    else if (!r.item.empty()) ++param_records;
  }
  EXPECT_EQ(items, item_records);
  EXPECT_EQ(params, param_records);
}

// The enabled-items line names the items in the records' order.
TEST(OptionRecord, TheEnabledLineFollowsTheRecords) {
  FissionOptions o;
  std::string expected;
  for (const auto& r : option_records()) {
    if (r.record != "fission" || r.control != "item") continue;
    *fission_switch(o, r.id) = true;
    if (!r.log.empty()) expected += (expected.empty() ? "" : " + ") + std::string(r.log);
  }
  EXPECT_EQ(enabled_line(o), "已启用: " + expected);
  // Vignette is grouped with the style steps on the page but named among the texture steps.
  EXPECT_NE(expected.find("噪点颗粒 + 暗角 + 视频降噪"), std::string::npos) << expected;
}

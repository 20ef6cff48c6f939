// Plan lines read back for `fissora exec`: what a line asks for, what makes a
// line unrunnable, path rewriting at folder boundaries, and plan shares.
#include <gtest/gtest.h>

#include <set>

#include "job/plan/plan_lines.h"

using namespace fissora;

namespace {

// Builds one plan line as JSON text with eight arguments, the last being last_arg. The line is
// runnable only when last_arg equals output and the watermark is a plain path.
std::string line_with(const std::string& output, const std::string& last_arg, const std::string& wm = "/wm/a.png") {
  nlohmann::ordered_json j;
  j["input"] = "/data/src/a.mp4";
  j["output"] = output;
  j["variant"] = {{"speed", 1.0}, {"wm_image", wm}};
  j["args"] = {"-y", "-i", "/data/src/a.mp4", "-i", wm, "-c:v", "libx264", last_arg};
  j["description"] = "第1/2份";
  j["expected_us"] = 2000000;
  return j.dump();
}

}  // namespace

// A line that parses still returns ok, and the reason it cannot run is carried in problem, where
// "" means runnable. The line number passed in is stored as given, and source keeps the parsed
// JSON unchanged.
TEST(PlanLines, WhatALineAsksForAndWhyItCannotRun) {
  struct Case {
    const char* what;
    std::string text;
    std::string problem;   // "" = runnable; a fragment of the problem otherwise
  };
  const std::vector<Case> cases = {
      {"a complete line", line_with("/data/dst/a.mp4", "/data/dst/a.mp4"), ""},
      {"the plan's own probe failure", R"({"input":"/data/src/bad.mp4","error":"ffprobe 退出码 1"})",
       "计划生成时探测失败: ffprobe 退出码 1"},
      {"a watermark that would be downloaded", line_with("/data/dst/a.mp4", "/data/dst/a.mp4", "download"),
       "需要下载"},
      {"arguments that write elsewhere", line_with("/data/dst/a.mp4", "/etc/passwd"), "最后一个参数不是其 output"},
      {"no arguments", R"({"input":"/data/src/a.mp4","output":"/data/dst/a.mp4"})", "缺少 output 或 args"},
      {"an argument that is no text", R"({"input":"i","output":"o","args":["-y",1,"o"]})", "非文本"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = parse_plan_line(c.text, 7);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->line, 7u);
    if (c.problem.empty()) {
      EXPECT_EQ(r->problem, "");
      EXPECT_EQ(r->input, "/data/src/a.mp4");
      EXPECT_EQ(r->output, "/data/dst/a.mp4");
      EXPECT_EQ(r->args.back(), r->output);
      EXPECT_EQ(r->args.size(), 8u);
      EXPECT_EQ(r->expected_us, 2000000);
      EXPECT_EQ(r->description, "第1/2份");
    } else {
      EXPECT_NE(r->problem.find(c.problem), std::string::npos) << r->problem;
    }
    EXPECT_EQ(r->source, nlohmann::ordered_json::parse(c.text));
  }
}

TEST(PlanLines, AWholePlanKeepsLineNumbersAndRefusesForeignText) {
  const std::string good = line_with("/data/dst/a.mp4", "/data/dst/a.mp4");
  auto plan = parse_plan("\n" + good + "\r\n   \n" + good + "\n");
  ASSERT_TRUE(plan.ok()) << plan.error();
  ASSERT_EQ(plan->size(), 2u);
  EXPECT_EQ((*plan)[0].line, 2u);
  EXPECT_EQ((*plan)[1].line, 4u);

  for (const std::string bad : {"not json", "[1,2]", "{\"unrelated\":true}"}) {
    SCOPED_TRACE(bad);
    auto r = parse_plan(good + "\n" + bad + "\n");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("第 2 行"), std::string::npos) << r.error();
  }
  auto empty = parse_plan("\n \n");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(PlanLines, PrefixesAreRewrittenAtFolderBoundariesOnly) {
  // Rules are tried in order, and a prefix matches only when followed by a separator or the end of
  // the path. For example, "/mnt/ab/x.mp4" does not match "/mnt/a" because "b" follows, so "/mnt/"
  // takes it. After a backslash rule, the rest of the path is kept verbatim.
  const std::vector<PrefixMap> rules = {{"/mnt/a", "/srv/share"}, {"/mnt/", "/other/"}, {"C:\\media", "/media"}};
  struct Case {
    const char* in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"/mnt/a/src/x.mp4", "/srv/share/src/x.mp4"},
      {"/mnt/a", "/srv/share"},
      {"/mnt/ab/x.mp4", "/other/ab/x.mp4"},   // not under /mnt/a; the next rule takes it
      {"/mntx/y", "/mntx/y"},
      {"C:\\media\\x.mp4", "/media\\x.mp4"},
      {"-c:v", "-c:v"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(map_prefix(c.in, rules), c.out) << c.in;

  auto copy = parse_plan_line(line_with("/mnt/a/dst/a.mp4", "/mnt/a/dst/a.mp4"), 1).value();
  copy.input = "/mnt/a/src/a.mp4";
  copy.args[2] = "/mnt/a/src/a.mp4";
  // map_copy_paths rewrites the input, the output and every argument under a rule, including the
  // input argument at index 2.
  map_copy_paths(copy, rules);
  EXPECT_EQ(copy.input, "/srv/share/src/a.mp4");
  EXPECT_EQ(copy.output, "/srv/share/dst/a.mp4");
  EXPECT_EQ(copy.args[2], "/srv/share/src/a.mp4");
  EXPECT_EQ(copy.args.back(), "/srv/share/dst/a.mp4");
  EXPECT_EQ(copy.args[4], "/wm/a.png");   // under no rule

  // The map text splits at its first "=". An old prefix must be present and non-empty, while the
  // new prefix may be empty.
  for (const char* bad : {"noequals", "=/new", ""}) EXPECT_FALSE(parse_prefix_map(bad).ok()) << bad;
  auto ok = parse_prefix_map("/a=/b=c");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->first, "/a");
  EXPECT_EQ(ok->second, "/b=c");
  auto to_empty = parse_prefix_map("/a/=");
  ASSERT_TRUE(to_empty.ok());
  EXPECT_EQ(to_empty->second, "");
}

TEST(PlanLines, SlicesShareOutEveryLineExactlyOnce) {
  std::vector<PlannedCopy> plan(11);
  for (size_t i = 0; i < plan.size(); ++i) plan[i].line = i + 1;
  for (uint64_t n : {1u, 2u, 3u, 11u, 20u}) {
    SCOPED_TRACE(n);
    std::multiset<uint64_t> seen;
    for (uint64_t i = 0; i < n; ++i) {
      auto slice = parse_slice(std::to_string(i) + "/" + std::to_string(n));
      ASSERT_TRUE(slice.ok()) << slice.error();
      for (const auto& c : take_slice(plan, *slice)) seen.insert(c.line);
    }
    EXPECT_EQ(seen.size(), plan.size());
    for (uint64_t l = 1; l <= plan.size(); ++l) EXPECT_EQ(seen.count(l), 1u) << l;
  }
  const auto second = take_slice(plan, parse_slice("1/3").value());
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second[0].line, 2u);
  EXPECT_EQ(second[1].line, 5u);
  // A slice must be two non-negative integers i/n with n above 0 and i below n.
  for (const char* bad : {"3/3", "1", "a/2", "0/0", "-1/2", "1/2/3", ""}) EXPECT_FALSE(parse_slice(bad).ok()) << bad;
}

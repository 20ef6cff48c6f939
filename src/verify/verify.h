// Are the copies distinct? For every output: the signature verdict against
// its source and against each sibling (whole / segment / none), and a
// time-aligned quality figure against the source. Used by the job's check
// after each copy and by the folder check (job/verify_folders.h) behind
// `fissora verify` and the command `verify_outputs`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/tool_locator.h"
#include "text/result.h"
#include "verify/match_log.h"
#include "verify/media_check.h"
#include "verify/pairing.h"

namespace fissora {

namespace fs = std::filesystem;

struct SiblingCheck {
  uint64_t copy = 0;
  std::string name;
  Match match;
};

struct CopyCheck {
  uint64_t copy = 0;
  std::string name;                   // relative to the output folder
  Match to_source;
  std::vector<SiblingCheck> siblings; // every other copy of the same source
  std::optional<Quality> quality;
  std::string error;                  // the check could not be made

  // Taken for the same video as its source or a sibling.
  bool whole_matched() const;
};

struct SourceCheck {
  std::string rel_name;
  std::vector<CopyCheck> copies;
  std::string error;
};

struct VerifyReport {
  std::vector<SourceCheck> sources;
  std::vector<std::string> unpaired;
};

struct VerifySummary {
  uint64_t copies = 0, whole_to_source = 0, segment_to_source = 0;
  uint64_t sibling_pairs = 0, whole_sibling_pairs = 0;
  uint64_t whole_copies = 0;   // copies whole-matched to the source or a sibling
  uint64_t errors = 0;
  std::optional<double> ssim_mean, ssim_min;
};

VerifySummary summarize(const VerifyReport& r);

// A private folder in the system's temporary folder for renditions, removed
// with the object.
class WorkFolder {
 public:
  static Result<WorkFolder> create();
  WorkFolder(WorkFolder&& o) noexcept : dir_(std::move(o.dir_)) { o.dir_.clear(); }
  WorkFolder& operator=(WorkFolder&&) = delete;
  ~WorkFolder();
  const fs::path& path() const { return dir_; }

 private:
  explicit WorkFolder(fs::path d) : dir_(std::move(d)) {}
  fs::path dir_;
};

// All outputs of one source against it and each other: one rendition per
// video, one signature run for the group, one quality run per output.
// `size` is the renditions' size from the source's probe, or why the source
// could not be probed (every copy then carries that error). `geometry`, when
// given, holds per output its geometry graph (or ""): its quality is then
// taken against the source in the copy's own framing.
// `source_stream`: the source's picture for -map.
SourceCheck check_group(const ToolPaths& tools, const SourceGroup& group, const Result<RenditionSize>& size,
                        const fs::path& work_dir, const std::vector<std::string>* geometry = nullptr,
                        const std::string& source_stream = "0:v:0");

// The check after each copy of a job: the copies of the current input are
// compared with its source and with the copies finished before them.
class CopyChecker {
 public:
  CopyChecker(ToolPaths tools, fs::path work_dir) : tools_(std::move(tools)), dir_(std::move(work_dir)) {}

  // A new input; its rendition is made at the first check.
  // `stream`: the source's picture for -map ("0:3"; the first video stream by default).
  void start_input(const fs::path& source, int32_t width, int32_t height, std::string stream = "0:v:0");
  // `geometry_graph`: the copy's framing and timing (CopyPlan::geometry_graph), or "".
  CopyCheck check(const fs::path& output, uint64_t copy, const std::string& name,
                  const std::string& geometry_graph = {});

 private:
  ToolPaths tools_;
  fs::path dir_;
  fs::path source_;
  std::string source_stream_ = "0:v:0";
  RenditionSize size_;
  std::optional<Rendition> source_rendition_;
  std::string source_error_;
  std::vector<std::pair<CopyCheck, Rendition>> done_;   // the input's checked copies
  uint64_t serial_ = 0;
};

// One log line: "查重: 与素材 片段 48 帧 · 与第 1 份 无匹配 · SSIM 0.912".
std::string copy_check_line(const CopyCheck& c);

}  // namespace fissora

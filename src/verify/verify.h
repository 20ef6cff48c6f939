// Are the copies distinct? For every output: the signature verdict against
// its source and against each sibling (whole / segment / none), and a
// time-aligned quality figure against the source. Used by `fissora verify`,
// the command `verify_outputs` and the job's check after each copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/tool_locator.h"
#include "options/job_config.h"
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
// `geometry`, when given, holds per output its geometry graph (or ""): its
// quality is then taken against the source in the copy's own framing.
SourceCheck check_group(const ToolPaths& tools, const SourceGroup& group, const fs::path& work_dir,
                        const std::vector<std::string>* geometry = nullptr);

using VerifyProgress = std::function<void(size_t done, size_t total, const std::string& rel_name)>;

// Pairs the outputs under `dst` with the sources under `src` and checks every
// group. With the job's configuration holding the seed the job drew with,
// each copy's framing is drawn again and the quality is taken against it.
// Error: a folder that does not exist, or no work folder.
Result<VerifyReport> verify_folders(const ToolPaths& tools, const fs::path& src, const fs::path& dst,
                                    const VerifyProgress& progress = {}, const JobConfig* job = nullptr);

// The check after each copy of a job: the copies of the current input are
// compared with its source and with the copies finished before them.
class CopyChecker {
 public:
  CopyChecker(ToolPaths tools, fs::path work_dir) : tools_(std::move(tools)), dir_(std::move(work_dir)) {}

  // A new input; its rendition is made at the first check.
  void start_input(const fs::path& source, int32_t width, int32_t height);
  // `geometry_graph`: the copy's framing and timing (CopyPlan::geometry_graph), or "".
  CopyCheck check(const fs::path& output, uint64_t copy, const std::string& name,
                  const std::string& geometry_graph = {});

 private:
  ToolPaths tools_;
  fs::path dir_;
  fs::path source_;
  RenditionSize size_;
  std::optional<Rendition> source_rendition_;
  std::string source_error_;
  std::vector<std::pair<CopyCheck, Rendition>> done_;   // the input's checked copies
  uint64_t serial_ = 0;
};

// One log line: "查重: 与素材 片段 48 帧 · 与第 1 份 无匹配 · SSIM 0.912".
std::string copy_check_line(const CopyCheck& c);

}  // namespace fissora

// Are the copies distinct? For every output: the signature verdict against
// its source and against each sibling (whole / segment / none), and a
// time-aligned quality figure against the source. Used by the job's check
// after each copy and by the folder check (job/preview/verify_folders.h) behind
// `fissora verify` and the command `verify_outputs`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "locate/tool_locator.h"
#include "text/result.h"
#include "verify/audio_print.h"
#include "verify/match_log.h"
#include "verify/media_check.h"
#include "verify/pairing.h"

namespace fissora {

namespace fs = std::filesystem;

struct SiblingCheck {
  uint64_t copy = 0;
  std::string name;
  Match match;
  std::optional<double> sound;   // fingerprint bit error rate, when both have sound
};

// The copy's sound against its source's, by audio fingerprint.
struct SoundCheck {
  SoundKind kind = SoundKind::NoTrack;         // the copy's
  SoundKind source_kind = SoundKind::NoTrack;
  std::optional<double> to_source;             // bit error rate, when both have sound
  std::string error;                           // a fingerprint could not be taken
};

struct CopyCheck {
  uint64_t copy = 0;
  std::string name;                   // relative to the output folder
  Match to_source;
  std::vector<SiblingCheck> siblings; // every other copy of the same source
  std::optional<Quality> quality;
  SoundCheck sound;
  std::string error;                  // the check could not be made

  // Taken for the same video as its source or a sibling.
  bool whole_matched() const;
  // Its sound taken for the source's or a sibling's recording ("同源音频").
  bool same_sound() const;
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
  uint64_t same_sound_to_source = 0, sound_sibling_pairs = 0, same_sound_sibling_pairs = 0;
  uint64_t same_sound_copies = 0;   // copies whose sound is the source's or a sibling's
  uint64_t sound_compared = 0;      // copies whose sound was compared with the source's
  std::optional<double> sound_min;  // lowest bit error rate, against sources and siblings
};

// Any copy is still taken for its source or a sibling, by picture or by sound.
bool any_match(const VerifySummary& s);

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
  std::optional<Result<AudioPrint>> source_print_;
  std::string source_error_;
  std::vector<std::pair<CopyCheck, Rendition>> done_;   // the input's checked copies
  std::vector<AudioPrint> done_prints_;                 // their sound, NoTrack where it failed
  uint64_t serial_ = 0;
};

// One log line: "查重: 与素材 片段 48 帧 · 与第 1 份 无匹配 · SSIM 0.912 · 声音 与素材 0.31 · 与第 1 份 0.29"
// (with "同源音频" when the sound matches).
std::string copy_check_line(const CopyCheck& c);
// Its sound part: "声音 与素材 0.31 · 与第 1 份 0.29", "声音: 无音轨", … ; "（同源音频）" when matched.
std::string sound_line(const CopyCheck& c);

}  // namespace fissora

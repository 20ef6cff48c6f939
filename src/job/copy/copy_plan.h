// Everything a job decides for one output file before ffmpeg runs: its name
// and path, the copy's random values, the filter graph and the argument list.
// Shared by the job runner and `fissora plan`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filter/variant.h"
#include "job/input/probe.h"
#include "options/job_config.h"
#include "platform/paths.h"
#include "text/result.h"

namespace fissora {

namespace fs = std::filesystem;

// "视频裂变 ×N", "横屏转竖屏" or "竖屏转横屏".
std::string mode_label(const JobConfig& c);
// Copies made per input: the configured count but at least 1; 1 for a conversion.
uint64_t copies_per_file(const JobConfig& c);
// "已启用: a + b" (or "仅重编码") for a fission job.
std::string enabled_line(const FissionOptions& o);
// "转换模式: … · 目标比例 … · 长边 …" for a conversion job.
std::string conversion_line(const ConvertOptions& o);

// An input's path and name below the source folder (platform/paths.h).
using platform::relative_name;
using platform::relative_path;
// stem.ext for copy 1, stem_i.ext for later copies, the stem with the
// source's own bytes ("output" for an empty stem).
fs::path output_file_name(const fs::path& input, const std::string& ext, uint64_t copy_index);
// dst / relative folder / file name; rel is relative_path's answer.
fs::path output_path(const fs::path& dst_dir, const fs::path& rel, const fs::path& file_name);
// The one form that two spellings of a file share (absolute, links in the
// existing part resolved, normalised): what "the same file" is compared by.
fs::path path_key(const fs::path& p);

// Where one copy goes, decided once: its file name, its path and that path's key.
struct CopyTarget {
  fs::path output_name;
  fs::path output;
  fs::path key;
};

struct CopyPlan {
  fs::path output;
  fs::path key;   // path_key(output)
  fs::path output_name;
  int32_t width = 0, height = 0;
  std::optional<CopyVariant> variant;   // fission copies only
  std::string graph;
  std::string geometry_graph;   // fission: the framing and timing alone, at 4 x the rendition size
  std::optional<std::string> audio_selector;
  std::vector<std::string> args;   // the last one is the file ffmpeg writes: the output
  std::string description;
  int64_t expected_us = 0;
};

struct InputPlan {
  fs::path input;
  fs::path rel;            // below the source folder, native
  std::string rel_name;    // the same as text to show
  ProbeInfo probe;
  std::string ext;
  int32_t width = 0, height = 0;   // fission frame size, or the conversion canvas
  std::string conversion_graph;     // a conversion job's graph for this input
  bool turn_left_out = false;       // "rotate" mode on a source already in the target orientation
  uint64_t seed = 0;                // the job's seed (fission)
  DiversityPlan diversity;          // the draws its copies share (fission with diversity)
  // Where each copy goes, decided once for the whole input: copy i at i - 1,
  // copies_per_file of them. The job checks a copy against these before it
  // fetches or encodes anything, and the copy's plan writes to the same one.
  std::vector<CopyTarget> targets;
};

// `seed` is the seed in force (job_seed), which the input's shared draws use.
InputPlan plan_input(const JobConfig& c, const fs::path& input, const ProbeInfo& probe, uint64_t seed = 0);
// The part of the input's plan that needs no probe: its relative name, its
// output extension and its copies' targets.
InputPlan name_input(const JobConfig& c, const fs::path& src_dir, const fs::path& input);

// What the job does with an input beyond the plain case, said once per input:
// lines for the run log, and the short ones the page's file list shows.
struct InputNotes {
  std::vector<std::string> log;
  std::vector<std::string> file;
};
InputNotes input_notes(const JobConfig& c, const InputPlan& in);
// "共 2 条音轨，…": which audio tracks a copy with this selector keeps, or ""
// for a source with fewer than two.
std::string audio_tracks_line(const ProbeInfo& p, const std::optional<std::string>& audio_selector);

// Picks the copy's watermark image; called only when the watermark is on.
using WatermarkPicker = std::function<Result<std::pair<fs::path, bool>>()>;

// Where copy i of an input goes (what name_input records in `targets`);
// needs only the input's relative name and extension.
CopyTarget plan_target(const JobConfig& c, const InputPlan& in, uint64_t copy_index);

// Everything for copy i of an input, going to its recorded target, drawn from
// `rng`: the copy's own generator, copy_rng(in.seed, in.rel_name, i), which
// the watermark picker should use too. Error: the watermark pick's error.
Result<CopyPlan> plan_copy(const JobConfig& c, const std::string& encoder, const InputPlan& in,
                           uint64_t copy_index, Rng& rng, const WatermarkPicker& pick_wm);
// The same with the fission copy's values already drawn (and its watermark
// image picked): what plan_copy does once it has them. `variant` is unused for
// a conversion.
CopyPlan plan_copy_with(const JobConfig& c, const std::string& encoder, const InputPlan& in, uint64_t copy_index,
                        std::optional<CopyVariant> variant);

}  // namespace fissora

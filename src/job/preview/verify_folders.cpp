/*
 * Checks an output folder against a source folder. Both are scanned for videos, and the videos of
 * one folder that lie inside the other are dropped; the outputs are then paired with their sources
 * and each group is checked with renditions kept in a fresh work folder. When a fission job's
 * configuration with a nonzero seed is passed, each output copy's framing graph is planned again
 * from that seed, so the check can compare against it. Progress is reported before each group and
 * once more at the end, with done equal to total.
 */
#include "job/preview/verify_folders.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "env/encoder_probe.h"
#include "job/copy/copy_plan.h"
#include "job/input/probe.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "text/rng.h"

namespace fissora {

namespace {

// A failed probe becomes an error result here, with the probe's text after the prefix, rather than
// stopping the group's check.
Result<RenditionSize> source_size(const Result<ProbeInfo>& probe) {
  if (!probe) return make_error("探测失败: " + probe.error());
  return rendition_size(probe->width, probe->height);
}

}  // namespace

Result<VerifyReport> verify_folders(const ToolPaths& tools, const fs::path& src, const fs::path& dst,
                                    const VerifyProgress& progress, const JobConfig* job) {
  if (!platform::is_dir(src)) return make_error("素材目录不存在: " + platform::path_text(src));
  if (!platform::is_dir(dst)) return make_error("成品目录不存在: " + platform::path_text(dst));
  auto sources = scan_videos(src);
  auto outputs = scan_videos(dst);
  // One folder inside the other: the outputs are no sources, and the sources no outputs.
  std::error_code ec;
  const fs::path csrc = fs::weakly_canonical(fs::absolute(src, ec), ec);
  const fs::path cdst = fs::weakly_canonical(fs::absolute(dst, ec), ec);
  // True when p, made absolute and canonical, is the folder itself or lies below it: folder /a
  // with p /a/b/c gives b/c (true), while p /x gives ../x (false), and p equal to the folder gives
  // "." (true).
  auto under = [&](const fs::path& p, const fs::path& folder) {
    const fs::path cp = fs::weakly_canonical(fs::absolute(p, ec), ec);
    auto rel = cp.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
  };
  // Output folder inside the source folder: its files would otherwise be paired as sources.
  if (under(cdst, csrc))
    sources.erase(std::remove_if(sources.begin(), sources.end(), [&](const fs::path& p) { return under(p, cdst); }),
                  sources.end());
  if (under(csrc, cdst))
    outputs.erase(std::remove_if(outputs.begin(), outputs.end(), [&](const fs::path& p) { return under(p, csrc); }),
                  outputs.end());

  const Pairing pairing = pair_outputs(src, sources, dst, outputs);
  auto work = WorkFolder::create();
  if (!work) return make_error(work.error());
  VerifyReport report;
  report.unpaired = pairing.unpaired;
  // The job's draws again, named from this source folder.
  std::optional<JobConfig> replay;
  // A seed of 0 gives no replay, so the framing cannot be drawn again.
  if (job && as_fission(*job) && as_fission(*job)->options.seed != 0) {
    replay = *job;
    replay->srcDir = platform::path_text(src);
  }
  for (size_t i = 0; i < pairing.groups.size(); ++i) {
    const SourceGroup& g = pairing.groups[i];
    if (progress) progress(i, pairing.groups.size(), g.rel_name);
    std::vector<std::string> geometry;
    // The source as the job saw it: its displayed size and its own picture stream.
    const auto probe = probe_media(tools.ffprobe, g.source);
    if (replay) {
      if (probe) {
        const uint64_t seed = as_fission(*replay)->options.seed;
        const InputPlan in = plan_input(*replay, g.source, *probe, seed);
        for (const auto& o : g.outputs) {
          Rng rng = copy_rng(seed, in.rel_name, o.copy);
          // Only the framing is wanted: no watermark image is picked.
          auto plan = plan_copy(*replay, kSoftwareEncoder, in, o.copy, rng,
                                []() -> Result<std::pair<fs::path, bool>> { return std::make_pair(fs::path(), false); });
          // A copy whose plan fails still gets an entry, an empty graph, so geometry stays
          // index-aligned with g.outputs.
          geometry.push_back(plan ? plan->geometry_graph : std::string());
        }
      }
    }
    // With a replay but a failed probe, an empty geometry list is still passed; without a probe
    // the first video stream, 0:v:0, is used.
    report.sources.push_back(check_group(tools, g, source_size(probe), work->path(), replay ? &geometry : nullptr,
                                         probe ? probe->video_map() : std::string("0:v:0")));
  }
  if (progress) progress(pairing.groups.size(), pairing.groups.size(), "");
  return report;
}

}  // namespace fissora

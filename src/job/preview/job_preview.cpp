#include "job/preview/job_preview.h"

#include "filter/encode_args.h"
#include "job/copy/copy_plan.h"
#include "job/copy/output_guard.h"
#include "job/input/probe.h"
#include "platform/paths.h"

namespace fissora {

JobPreview preview_job(const JobConfig& config) {
  JobPreview p;
  const fs::path src = platform::text_path(config.srcDir);
  const fs::path dst = platform::text_path(config.dstDir);
  const uint64_t copies = copies_per_file(config);
  for (const auto& input : scan_videos(src)) {
    const fs::path rel = relative_path(src, input);
    p.files.push_back(platform::path_text(rel));
    const std::string ext =
        output_extension(platform::path_text(input), config.quality.container, config.quality.audioCodec);
    for (uint64_t ci = 1; ci <= copies; ++ci) {
      const fs::path name = output_file_name(input, ext, ci);
      const fs::path out = output_path(dst, rel, name);
      p.outputs += 1;
      std::error_code ec;
      if (!fs::exists(out, ec)) continue;
      p.existing_total += 1;
      if (p.existing.size() < kPreviewExistingListed) {
        const fs::path shown = out.lexically_relative(dst);
        p.existing.push_back(platform::path_text(shown.empty() ? out : shown));
      }
    }
  }
  // Another job writing into the folder refuses this one whatever it would
  // replace: the page says that first. The lock is only tried, and a folder
  // that is not there yet is left alone (nobody can hold it).
  if (platform::is_dir(dst)) {
    bool busy = false;
    auto lock = lock_output_folder(dst, &busy);
    if (!lock && busy) p.busy = kErrOutputBusy + config.dstDir;
  }
  return p;
}

nlohmann::ordered_json job_preview_json(const JobPreview& p) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["files"] = p.files;
  j["outputs"] = p.outputs;
  j["existing_total"] = p.existing_total;
  j["existing"] = p.existing;
  j["busy"] = p.busy;
  return j;
}

}  // namespace fissora

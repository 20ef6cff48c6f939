// Which output belongs to which source, by the job's own naming: the
// destination mirrors the source tree, copy 1 keeps the source's stem and
// copy i >= 2 adds "_i"; the extension may differ (container choice). Pure
// work on path lists, so that the scan and the rules can be tested apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fissora {

namespace fs = std::filesystem;

struct OutputFile {
  uint64_t copy = 1;
  fs::path path;
  std::string name;   // relative to the output folder
};

struct SourceGroup {
  fs::path source;
  std::string rel_name;              // relative to the source folder
  std::vector<OutputFile> outputs;   // by copy number
};

struct Pairing {
  std::vector<SourceGroup> groups;   // sources with at least one output, in source order
  std::vector<std::string> unpaired; // outputs that belong to no source
};

// "clip_2" -> ("clip", 2); a stem without a suffix ("clip", "clip_1",
// "clip_02", "clip_") -> (stem, 1).
std::pair<std::string, uint64_t> split_copy_suffix(const std::string& stem);

// `sources` and `outputs` as the scan lists them (paths below the folders).
// An output whose name fits two sources (clip_2.mp4 next to sources clip and
// clip_2) goes to the one with the same extension, then to copy 1 of the
// exactly named one. Hidden files (work files of a running job) are skipped.
Pairing pair_outputs(const fs::path& src_dir, const std::vector<fs::path>& sources, const fs::path& dst_dir,
                     const std::vector<fs::path>& outputs);

}  // namespace fissora

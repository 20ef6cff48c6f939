// The file a job writes before an output is complete ("work file"): a name
// beside the output that no other job can pick (created exclusively, with a
// random part), claimed while the job lives, renamed onto the output after a
// good encode and removed otherwise. Also the sweep of the work files that a
// killed program left behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_claim.h"
#include "text/result.h"

namespace fissora {

namespace fs = std::filesystem;

// ".fissora-" + 16 lower-case hex digits + "." + ext. Its length does not
// depend on the output's name, so it fits wherever that name fits (29 bytes
// for an mp4, where a name may have 255).
std::string work_file_name(uint64_t token, std::string_view ext);
// The name has exactly that form, with a video extension.
bool is_work_file_name(std::string_view name);

class WorkFile {
 public:
  // A new, claimed, empty work file in `folder` for an output with extension
  // `ext` (kept so that ffmpeg picks the same container). Error: the system's text.
  static Result<WorkFile> create(const fs::path& folder, std::string_view ext);

  WorkFile(WorkFile&&) noexcept = default;
  WorkFile& operator=(WorkFile&&) noexcept = default;
  ~WorkFile() { discard(); }

  const fs::path& path() const { return claim_.path(); }
  // Renames the work file onto `output` (replacing an older file of that
  // name). Afterwards this object owns nothing. Error: the system's text.
  Status commit(const fs::path& output);
  // Removes the work file unless it was committed; idempotent.
  void discard();

 private:
  explicit WorkFile(platform::FileClaim claim) : claim_(std::move(claim)) {}
  platform::FileClaim claim_;
};

// Removes, from `folder` itself (not below it), every regular file with a work
// file's name that no live job claims, except those `keep` answers true for.
// Returns the names removed.
std::vector<std::string> remove_stale_work_files(const fs::path& folder,
                                                 const std::function<bool(const fs::path&)>& keep);

}  // namespace fissora

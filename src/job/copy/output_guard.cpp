#include "job/copy/output_guard.h"

#include <algorithm>

#include "job/copy/work_file.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace fissora {

Result<OutputFolderLock> lock_output_folder(const fs::path& dst, bool* busy) {
  if (busy) *busy = false;
  std::error_code ec;
  fs::create_directories(dst, ec);
  if (ec) return make_error(platform::os_error_text(ec.value()));
  auto claim = platform::lock_file(dst / kOutputLockName, busy);
  if (!claim) return make_error(claim.error());
  return OutputFolderLock(std::move(claim).value());
}

bool path_within(const fs::path& folder, const fs::path& key) {
  auto k = key.begin();
  for (const auto& part : folder) {
    if (part.empty()) continue;   // a trailing separator
    if (k == key.end() || part != *k) return false;
    ++k;
  }
  return true;
}

bool leave_out_output_tree(std::vector<fs::path>& inputs, const fs::path& src, const fs::path& dst) {
  const fs::path src_key = path_key(src), dst_key = path_key(dst);
  if (src_key == dst_key || !path_within(src_key, dst_key)) return false;
  std::erase_if(inputs, [&](const fs::path& in) { return path_within(dst_key, path_key(in)); });
  return true;
}

OutputGuard::OutputGuard(const JobConfig& c, const fs::path& src, const std::vector<fs::path>& inputs) {
  for (const auto& in : inputs) {
    sources_.insert(path_key(in));
    // Only a source named like a work file can have an output named like one.
    if (!is_work_file_name(platform::path_text(in.filename()))) continue;
    for (const CopyTarget& t : name_input(c, src, in).targets) targets_.insert(t.key);
  }
}

bool OutputGuard::keep(const fs::path& p) const {
  const fs::path key = path_key(p);
  return sources_.count(key) > 0 || targets_.count(key) > 0;
}

std::optional<std::string> OutputGuard::refusal(const CopyTarget& t) const {
  if (sources_.count(t.key)) return "输出文件与素材文件相同，已跳过以保护素材: " + platform::path_text(t.output);
  // Two inputs can map to one output name (clip.mp4 and clip.mov with the
  // container set to mp4); the later one must not replace the earlier output.
  if (written_.count(t.key)) return "成品文件名与本任务已生成的成品重复，已跳过: " + platform::path_text(t.output);
  return std::nullopt;
}

Status OutputGuard::prepare_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return make_error(platform::os_error_text(ec.value()));
  if (swept_.insert(path_key(folder)).second)
    remove_stale_work_files(folder, [this](const fs::path& p) { return keep(p); });
  return ok_status();
}

}  // namespace fissora

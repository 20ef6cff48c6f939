/*
 * Names, creates, commits and sweeps work files. A name is the fixed prefix, sixteen hex digits of
 * a random 64-bit token, a dot and the extension. create draws new tokens while the exclusive
 * create reports that the name is taken. commit renames the claimed file onto the output and drops
 * the claim, and discard removes the file. The sweep recognises work files by name and deletes
 * only those that remove_if_unclaimed finds unclaimed.
 */
#include "job/copy/work_file.h"

#include <random>

#include "job/input/probe.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace fissora {

namespace {

constexpr std::string_view kPrefix = ".fissora-";
constexpr size_t kTokenDigits = 16;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

uint64_t random_token() {
  // Seeded per thread from the system's random source: tokens of jobs in
  // other programs do not follow from ours. Uniqueness itself comes from the
  // exclusive create; the randomness only keeps retries rare.
  thread_local std::mt19937_64 gen([] {
    std::random_device rd;
    // Each rd() call returns an unsigned int, so two draws fill the high and low halves of the
    // 64-bit seed.
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }());
  return gen();
}

}  // namespace

std::string work_file_name(uint64_t token, std::string_view ext) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name(kPrefix);
  // Nibbles from high to low, zero-padded to sixteen digits: token 0x1f gives fourteen zeros then
  // "1f", so with "mp4" the name is ".fissora-000000000000001f.mp4".
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(token >> shift) & 0xF];
  name += '.';
  name += ext;
  return name;
}

bool is_work_file_name(std::string_view name) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  const std::string_view rest = name.substr(kPrefix.size());
  // Sixteen digits, the dot and at least one extension character: rest must hold 18 bytes or more.
  if (rest.size() < kTokenDigits + 2 || rest[kTokenDigits] != '.') return false;
  for (size_t i = 0; i < kTokenDigits; ++i)
    if (!is_lower_hex(rest[i])) return false;
  // An extension that holds a dot of its own is refused, so exactly one extension follows the
  // token.
  if (rest.find('.', kTokenDigits + 1) != std::string_view::npos) return false;
  return is_video_file_name(platform::text_path(std::string(name)));
}

Result<WorkFile> WorkFile::create(const fs::path& folder, std::string_view ext) {
  std::string last_error;
  // Only a taken name is retried, with a new token. Any other failure ends at once with its own
  // text, and sixteen collisions in a row return the last one.
  for (int attempt = 0; attempt < 16; ++attempt) {
    bool exists = false;
    auto claim = platform::create_claimed_file(folder / work_file_name(random_token(), ext), &exists);
    if (claim) return WorkFile(std::move(claim).value());
    if (!exists) return make_error(claim.error());
    last_error = claim.error();
  }
  return make_error(last_error);
}

Status WorkFile::commit(const fs::path& output) {
  if (!claim_.held()) return make_error("工作文件已不存在");
  std::error_code ec;
  fs::rename(claim_.path(), output, ec);
  if (ec) return make_error(platform::os_error_text(ec.value()));
  // The name now belongs to the output; only the claim is dropped.
  claim_.release();
  return ok_status();
}

void WorkFile::discard() {
  if (claim_.held()) claim_.remove_and_release();
}

std::vector<std::string> remove_stale_work_files(const fs::path& folder,
                                                 const std::function<bool(const fs::path&)>& keep) {
  std::vector<std::string> removed;
  std::error_code ec;
  // A folder that cannot be opened or read further ends the loop quietly, and the names removed so
  // far are returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string name = platform::path_text(p.filename());
    if (!is_work_file_name(name)) continue;
    std::error_code sec;
    // symlink_status keeps a link named like a work file from being followed or removed, and a
    // failed status skips the entry.
    if (!fs::is_regular_file(it->symlink_status(sec)) || sec) continue;
    if (keep && keep(p)) continue;
    // A file that a live job still claims is left alone and not reported.
    if (platform::remove_if_unclaimed(p)) removed.push_back(name);
  }
  return removed;
}

}  // namespace fissora

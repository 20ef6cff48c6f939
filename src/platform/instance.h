// One running program per data folder. The program that runs the job engine
// holds a lock file in the folder and writes a record beside it that only
// this user can read (what a second start needs to reach it), so a second
// start finds the first and hands over instead of running a second engine on
// the same folder. The lock ends with its process however that ends; a
// record whose lock is free is stale and is replaced by the next holder.
// The record's content is the caller's; this facility only keeps it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_claim.h"
#include "text/result.h"

namespace fissora::platform {

// The folder held by this program. Move-only; the destructor removes the
// record and then lets go of the lock.
class InstanceSlot {
 public:
  InstanceSlot() = default;
  InstanceSlot(InstanceSlot&&) noexcept = default;
  InstanceSlot& operator=(InstanceSlot&& o) noexcept;
  InstanceSlot(const InstanceSlot&) = delete;
  InstanceSlot& operator=(const InstanceSlot&) = delete;
  ~InstanceSlot() { release(); }

  bool held() const { return lock_.held(); }
  // Writes the record whole, replacing any older one (a reader never sees
  // half of it); the file is readable and writable by this user only.
  Status publish(const std::string& record);
  void release();

 private:
  friend Result<std::optional<InstanceSlot>> claim_instance(const std::filesystem::path& folder);
  FileClaim lock_;
  std::filesystem::path record_;
};

// Takes `folder` for this program: the slot, or nothing when another live
// program holds it. Error: the system's text (the folder cannot be written).
Result<std::optional<InstanceSlot>> claim_instance(const std::filesystem::path& folder);

// The record of the program that holds `folder`, as written; nothing when
// there is none (yet) or it cannot be read.
std::optional<std::string> read_instance_record(const std::filesystem::path& folder);

// Creates or replaces `file` with `text` through a new file renamed over it;
// the file is readable and writable by this user only (POSIX 0600; Windows:
// an ACL that names only the current user, not inherited from the folder).
// Error: the system's text.
Status write_private_file(const std::filesystem::path& file, const std::string& text);

}  // namespace fissora::platform

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/instance.h"

namespace fissora::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kRecordName = "instance.json";
// A record is a few hundred bytes; anything far larger is not ours.
constexpr std::streamsize kMaxRecord = 64 * 1024;

}  // namespace

InstanceSlot& InstanceSlot::operator=(InstanceSlot&& o) noexcept {
  if (this != &o) {
    release();
    lock_ = std::move(o.lock_);
    record_ = std::move(o.record_);
  }
  return *this;
}

Status InstanceSlot::publish(const std::string& record) {
  if (!held()) return make_error("instance slot not held");
  return write_private_file(record_, record);
}

void InstanceSlot::release() {
  if (!held()) return;
  // The record goes first: whoever takes the lock next finds no record of ours.
  std::error_code ec;
  fs::remove(record_, ec);
  lock_.remove_and_release();
}

Result<std::optional<InstanceSlot>> claim_instance(const fs::path& folder) {
  bool busy = false;
  auto lock = lock_file(folder / kLockName, &busy);
  if (!lock) {
    if (busy) return std::optional<InstanceSlot>();
    return make_error(lock.error());
  }
  InstanceSlot slot;
  slot.lock_ = std::move(lock).value();
  slot.record_ = folder / kRecordName;
  // A record left by a program that ended without removing it says nothing true.
  std::error_code ec;
  fs::remove(slot.record_, ec);
  return std::optional<InstanceSlot>(std::move(slot));
}

std::optional<std::string> read_instance_record(const fs::path& folder) {
  std::ifstream in(folder / kRecordName, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(static_cast<size_t>(kMaxRecord), '\0');
  in.read(text.data(), kMaxRecord);
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace fissora::platform

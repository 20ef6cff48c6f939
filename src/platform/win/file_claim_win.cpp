// Share-mode claims. An open handle decides who else may open the file: the
// lock file is held with no sharing at all, so a second program's open fails
// with a sharing violation; a claimed work file is held for reading with full
// sharing, so the encoder can write it and the job can rename it, while the
// exclusive open of a sweep fails as long as the claim lives. Handles are not
// inheritable and close when the program ends, however it ends.
#include "platform/win/windows_lean.h"

#include "platform/error.h"
#include "platform/file_claim.h"

namespace fissora::platform {

namespace {

HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// A file, not a folder and not a link or other reparse point.
bool is_plain_file(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return false;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  if (!::GetFileInformationByHandle(a, &x) || !::GetFileInformationByHandle(b, &y)) return false;
  return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// The name still leads to the file open on h. Opening for attributes only
// takes no part in share checks, so this works beside any claim.
bool name_leads_to(const std::filesystem::path& file, HANDLE h) {
  HANDLE by_name = ::CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (by_name == INVALID_HANDLE_VALUE) return false;
  const bool same = same_file(h, by_name);
  ::CloseHandle(by_name);
  return same;
}

// Marks the file open on h for deletion when its last handle closes; needs
// DELETE access on h.
bool mark_deleted(HANDLE h) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool delete_pending(HANDLE h) {
  FILE_STANDARD_INFO info{};
  if (!::GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info)) return false;
  return info.DeletePending != 0;
}

}  // namespace

void FileClaim::release() {
  if (h_ == -1) return;
  ::CloseHandle(as_handle(h_));
  h_ = -1;
}

bool FileClaim::remove_and_release() {
  if (h_ == -1) return false;
  HANDLE h = as_handle(h_);
  bool removed = false;
  if (name_leads_to(path_, h)) {
    // The lock file is held with DELETE access; a work file is not (the
    // encoder's own open would then fail), and is removed by name instead.
    removed = mark_deleted(h) || ::DeleteFileW(path_.c_str()) != 0;
  }
  release();
  return removed;
}

Result<FileClaim> lock_file(const std::filesystem::path& file, bool* busy) {
  if (busy) *busy = false;
  DWORD last = ERROR_ACCESS_DENIED;
  // A holder that lets go marks the file deleted and closes it; an open in
  // that moment is refused or finds the deletion pending, and tries again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      last = ::GetLastError();
      if (last == ERROR_SHARING_VIOLATION) {
        if (busy) *busy = true;
        return make_error(os_error_text(static_cast<int>(last)));
      }
      if (last != ERROR_ACCESS_DENIED) break;
      ::Sleep(20);
      continue;
    }
    if (!is_plain_file(h)) {
      ::CloseHandle(h);
      return make_error(os_error_text(ERROR_INVALID_PARAMETER));
    }
    if (delete_pending(h)) {
      ::CloseHandle(h);
      ::Sleep(20);
      continue;
    }
    FileClaim c;
    c.h_ = reinterpret_cast<intptr_t>(h);
    c.path_ = file;
    return c;
  }
  return make_error(os_error_text(static_cast<int>(last)));
}

Result<FileClaim> create_claimed_file(const std::filesystem::path& file, bool* exists) {
  if (exists) *exists = false;
  // CREATE_NEW fails on any existing name, links included. Read access only:
  // the encoder opens the file for writing without sharing deletion, which a
  // handle with DELETE access would forbid.
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (exists) *exists = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
    return make_error(os_error_text(static_cast<int>(e)));
  }
  FileClaim c;
  c.h_ = reinterpret_cast<intptr_t>(h);
  c.path_ = file;
  return c;
}

bool remove_if_unclaimed(const std::filesystem::path& file) {
  // No sharing: any open handle, a claim included, makes this open fail.
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool removed = is_plain_file(h) && mark_deleted(h);
  ::CloseHandle(h);
  return removed;
}

}  // namespace fissora::platform

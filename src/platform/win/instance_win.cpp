// The record's file carries an ACL of its own, protected from the folder's
// inherited entries, with one entry: the current user. Administrators and
// SYSTEM, which the profile folder lets in, are left out.
#include "platform/win/windows_lean.h"

#include <vector>

#include "platform/error.h"
#include "platform/instance.h"

namespace fissora::platform {

namespace {

// The current user's SID, in a buffer that holds the TOKEN_USER it came with.
bool current_user(std::vector<unsigned char>& buf, PSID* sid) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buf.resize(size);
  const bool ok = size > 0 && ::GetTokenInformation(token, TokenUser, buf.data(), size, &size);
  ::CloseHandle(token);
  if (!ok) return false;
  *sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
  return true;
}

}  // namespace

Status write_private_file(const std::filesystem::path& file, const std::string& text) {
  std::vector<unsigned char> user_buf;
  PSID user = nullptr;
  if (!current_user(user_buf, &user)) return make_error(last_os_error_text());
  const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user);
  std::vector<unsigned char> acl_buf(acl_size);
  PACL acl = reinterpret_cast<PACL>(acl_buf.data());
  SECURITY_DESCRIPTOR sd;
  if (!::InitializeAcl(acl, acl_size, ACL_REVISION) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
      !::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) ||
      !::SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return make_error(last_os_error_text());
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};

  std::filesystem::path fresh = file;
  fresh += L".new";
  // A file left by a program that died while writing goes first: an existing
  // file would keep its own ACL, not take the one given here.
  ::DeleteFileW(fresh.c_str());
  HANDLE h = ::CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return make_error(last_os_error_text());
  DWORD written = 0;
  const bool wrote = ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                     written == text.size();
  const DWORD write_error = ::GetLastError();
  ::CloseHandle(h);
  if (!wrote) {
    ::DeleteFileW(fresh.c_str());
    return make_error(os_error_text(static_cast<int>(write_error)));
  }
  if (!::MoveFileExW(fresh.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD e = ::GetLastError();
    ::DeleteFileW(fresh.c_str());
    return make_error(os_error_text(static_cast<int>(e)));
  }
  return ok_status();
}

}  // namespace fissora::platform

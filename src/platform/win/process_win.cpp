// Windows child processes: CreateProcessW with anonymous pipes.
//
// Only the child's ends of the pipes are inheritable, and the child receives
// exactly its three standard handles (PROC_THREAD_ATTRIBUTE_HANDLE_LIST):
// otherwise a child started at the same moment from another thread could
// inherit this child's pipe ends and keep them open, and the readers here
// would never see the end of the pipe.
//
// Every child is put into one job object of the program that kills its
// processes when the job handle closes, that is when the program ends, so an
// encoder never keeps running after the program died. The child is created
// suspended and only resumed once it belongs to the job.
#include "platform/win/windows_lean.h"

#include <algorithm>
#include <climits>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/process.h"
#include "platform/win/wide.h"
#include "text/text.h"

namespace fissora::platform {

namespace {

HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t as_id(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

// Owns one handle; closes it unless released.
struct OwnedHandle {
  HANDLE h = nullptr;
  OwnedHandle() = default;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }
  void reset() {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    h = nullptr;
  }
  HANDLE release() {
    HANDLE r = h;
    h = nullptr;
    return r;
  }
};

// The program's job object; null when the system refuses one (the children
// then simply run without it).
HANDLE kill_on_close_job() {
  static const HANDLE job = [] {
    HANDLE j = ::CreateJobObjectW(nullptr, nullptr);   // not inheritable
    if (!j) return HANDLE(nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(j, JobObjectExtendedLimitInformation, &info, sizeof info)) {
      ::CloseHandle(j);
      return HANDLE(nullptr);
    }
    return j;
  }();
  return job;
}

// An inheritable handle on the null device.
HANDLE open_null(bool for_reading) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(L"NUL", for_reading ? GENERIC_READ : GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// The child's end of one standard stream (inheritable) and, for a pipe, the
// program's end (not inheritable). False with the error left in GetLastError.
bool prepare_stream(Stdio mode, DWORD std_id, bool child_reads, OwnedHandle& child_end,
                    OwnedHandle& parent_end) {
  if (mode == Stdio::Pipe && !child_reads) {
    HANDLE r = nullptr, w = nullptr;
    if (!::CreatePipe(&r, &w, nullptr, 0)) return false;
    parent_end.h = r;
    child_end.h = w;
    return ::SetHandleInformation(w, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != 0;
  }
  if (mode == Stdio::Inherit) {
    const HANDLE own = ::GetStdHandle(std_id);
    HANDLE dup = nullptr;
    if (own && own != INVALID_HANDLE_VALUE &&
        ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &dup, 0, TRUE,
                          DUPLICATE_SAME_ACCESS)) {
      child_end.h = dup;
      return true;
    }
    // A windowed program has no standard handles to pass on.
  }
  // Null, an unusable Inherit, or a piped standard input (this layer offers
  // no writer for one): the null device.
  child_end.h = open_null(child_reads);
  return child_end.h != INVALID_HANDLE_VALUE;
}

}  // namespace

ReadStream::~ReadStream() { close(); }

void ReadStream::close() {
  if (h_ != -1) {
    ::CloseHandle(as_handle(h_));
    h_ = -1;
  }
}

ptrdiff_t ReadStream::read(char* buf, size_t size) {
  if (h_ == -1) return -1;
  const DWORD most = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  DWORD pause_ms = 1;
  for (;;) {
    DWORD want = most;
    if (child_ended_) {
      // An anonymous pipe cannot be waited on together with the child's
      // end, so it is looked at in short rounds and read only when it holds
      // something; once the end has been seen, an empty pipe is the end.
      const bool ended = child_ended_->load();
      DWORD avail = 0;
      if (!::PeekNamedPipe(as_handle(h_), nullptr, 0, nullptr, &avail, nullptr))
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
      if (avail == 0) {
        if (ended) return 0;
        ::Sleep(pause_ms);
        pause_ms = std::min<DWORD>(pause_ms * 2, 20);
        continue;
      }
      pause_ms = 1;
      want = std::min(want, avail);
    }
    DWORD got = 0;
    if (::ReadFile(as_handle(h_), buf, want, &got, nullptr)) {
      // A pipe reports its end as ERROR_BROKEN_PIPE; zero bytes from a pipe
      // is a zero-length write of the child, not the end.
      if (got == 0 && want != 0 && ::GetFileType(as_handle(h_)) == FILE_TYPE_PIPE) continue;
      return static_cast<ptrdiff_t>(got);
    }
    const DWORD e = ::GetLastError();
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;
    if (e == ERROR_OPERATION_ABORTED) continue;   // the interrupted read of Windows
    if (e == ERROR_MORE_DATA) return static_cast<ptrdiff_t>(got);
    return -1;
  }
}

Child::~Child() {
  if (id_ == -1 || id_ == 0) return;   // never started, moved from, or reaped
  const HANDLE h = as_handle(id_);
  if (!reaped_) {
    ::TerminateProcess(h, 1);
    ::WaitForSingleObject(h, INFINITE);
  }
  ::CloseHandle(h);
}

static Result<std::optional<int>> finished_code(HANDLE h) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(h, &code)) return make_error(last_os_error_text());
  // Codes of 0x80000000 and above (NTSTATUS crash codes) read negative.
  return std::optional<int>{static_cast<int>(code)};
}

// Once the end has been seen the child's streams may end with an empty pipe
// (ReadStream::read), and the process handle goes: under Wine the pipe ends
// of a child killed while still starting can stay open as long as a handle
// to the process does.
void Child::reap() {
  reaped_ = true;
  ended_->store(true);
  ::CloseHandle(as_handle(id_));
  id_ = -1;
}

Result<std::optional<int>> Child::try_wait() { return try_wait_for(std::chrono::milliseconds(0)); }

Result<std::optional<int>> Child::try_wait_for(std::chrono::milliseconds limit) {
  if (reaped_) return make_error("process already waited for");
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INFINITE - 1);
  const DWORD r = ::WaitForSingleObject(as_handle(id_), static_cast<DWORD>(ms));
  if (r == WAIT_TIMEOUT) return std::optional<int>{};
  if (r != WAIT_OBJECT_0) {
    const DWORD e = r == WAIT_FAILED ? ::GetLastError() : ERROR_INVALID_HANDLE;
    return make_error(os_error_text(static_cast<int>(e)));
  }
  auto code = finished_code(as_handle(id_));
  if (code) reap();
  return code;
}

Result<int> Child::wait() {
  if (reaped_) return make_error("process already waited for");
  const DWORD r = ::WaitForSingleObject(as_handle(id_), INFINITE);
  if (r != WAIT_OBJECT_0) {
    const DWORD e = r == WAIT_FAILED ? ::GetLastError() : ERROR_INVALID_HANDLE;
    return make_error(os_error_text(static_cast<int>(e)));
  }
  auto code = finished_code(as_handle(id_));
  if (!code) return make_error(code.error());
  reap();
  return **code;
}

Status Child::kill() {
  if (reaped_) return ok_status();
  const HANDLE h = as_handle(id_);
  if (::TerminateProcess(h, 1)) return ok_status();
  const DWORD e = ::GetLastError();
  // Terminating a process that has already ended is refused with
  // ERROR_ACCESS_DENIED; the wanted state is reached all the same.
  if (e == ERROR_ACCESS_DENIED && ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0) return ok_status();
  return make_error(os_error_text(static_cast<int>(e)));
}

// Program and arguments arrive as WTF-8 (platform::path_arg), so a path with
// an unpaired surrogate reaches the child unchanged; anything else that is
// not well-formed is refused rather than passed on altered.
static std::optional<std::wstring> exact_wide(const std::string& s) {
  const auto u = text::utf16_from_wtf8(s, true);
  if (!u) return std::nullopt;
  return std::wstring(u->begin(), u->end());
}

Result<Child> spawn(const SpawnSpec& launch) {
  const auto program_w = exact_wide(launch.program);
  if (!program_w) return make_error(os_error_text(ERROR_NO_UNICODE_TRANSLATION));
  const std::wstring& program = *program_w;
  std::vector<std::wstring> args;
  args.reserve(launch.args.size());
  for (const auto& a : launch.args) {
    // A NUL would cut the command line short and silently drop the rest.
    if (a.find('\0') != std::string::npos) return make_error(os_error_text(ERROR_INVALID_PARAMETER));
    auto w = exact_wide(a);
    if (!w) return make_error(os_error_text(ERROR_NO_UNICODE_TRANSLATION));
    args.push_back(std::move(*w));
  }
  std::wstring cmd = win::command_line(program, args);

  OwnedHandle in_child, in_parent, out_child, out_parent, err_child, err_parent;
  if (!prepare_stream(launch.in, STD_INPUT_HANDLE, true, in_child, in_parent) ||
      !prepare_stream(launch.out, STD_OUTPUT_HANDLE, false, out_child, out_parent) ||
      !prepare_stream(launch.err, STD_ERROR_HANDLE, false, err_child, err_parent)) {
    return make_error(last_os_error_text());
  }

  HANDLE inherited[3] = {in_child.h, out_child.h, err_child.h};
  SIZE_T attr_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<unsigned char> attr_buf(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) return make_error(last_os_error_text());
  struct AttrGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST a;
    ~AttrGuard() { ::DeleteProcThreadAttributeList(a); }
  } attr_guard{attrs};
  if (!::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                   nullptr, nullptr)) {
    return make_error(last_os_error_text());
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in_child.h;
  si.StartupInfo.hStdOutput = out_child.h;
  si.StartupInfo.hStdError = err_child.h;
  si.lpAttributeList = attrs;

  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
  if (launch.no_window) flags |= CREATE_NO_WINDOW;

  PROCESS_INFORMATION pi{};
  // The program is given by path (lpApplicationName): never looked up
  // through PATH, no extension added. Working folder and environment are
  // the program's own.
  if (!::CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &si.StartupInfo, &pi)) {
    return make_error(last_os_error_text());
  }
  OwnedHandle thread;
  thread.h = pi.hThread;

  Child c;
  c.id_ = as_id(pi.hProcess);   // from here on the destructor ends the child on failure

  if (const HANDLE job = kill_on_close_job()) {
    // Fails only inside a job that forbids nesting; the child then runs
    // without the tie rather than not at all.
    ::AssignProcessToJobObject(job, pi.hProcess);
  }
  if (::ResumeThread(pi.hThread) == static_cast<DWORD>(-1)) return make_error(last_os_error_text());

  // The child holds its own copies now; closing ours lets the readers see
  // the end of the pipes when the child ends.
  in_child.reset();
  out_child.reset();
  err_child.reset();
  if (out_parent.h) c.out_ = ReadStream(as_id(out_parent.release()), c.ended_);
  if (err_parent.h) c.err_ = ReadStream(as_id(err_parent.release()), c.ended_);
  return c;
}

}  // namespace fissora::platform

// Child processes: start a program with chosen standard streams, read its
// pipes, poll for its end, kill it. POSIX: clone(CLONE_VM | CLONE_VFORK) and
// exec with pipes; Windows: CreateProcessW with anonymous pipes. A child
// killed by signal N reports -N. Every child is tied to the program: when
// the program dies, so does the child.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "text/result.h"

namespace fissora::platform {

enum class Stdio { Null, Pipe, Inherit };

// Program and arguments are in the exact argument form of platform::path_arg
// (POSIX bytes, Windows WTF-8); plain UTF-8 text is that form too.
struct SpawnSpec {
  std::string program;             // path of the program file; never looked up through PATH
  std::vector<std::string> args;   // arguments after the program name, passed as given (no shell)
  Stdio in = Stdio::Null;          // Null for every child that needs no input: an inherited
                                   // terminal would hand it the user's keystrokes and piped data
  Stdio out = Stdio::Pipe;
  Stdio err = Stdio::Pipe;
  bool no_window = true;           // Windows: CREATE_NO_WINDOW; no meaning on POSIX
};

// The read end of a child's output pipe. Move-only; closes on destruction.
class ReadStream {
 public:
  ReadStream() = default;
  // `child_ended`: raised once the child's end has been seen (Child::try_wait
  // or wait); none for a pipe that belongs to no child.
  explicit ReadStream(intptr_t handle, std::shared_ptr<const std::atomic<bool>> child_ended = nullptr)
      : h_(handle), child_ended_(std::move(child_ended)) {}
  ReadStream(ReadStream&& o) noexcept : h_(o.h_), child_ended_(std::move(o.child_ended_)) { o.h_ = -1; }
  ReadStream& operator=(ReadStream&& o) noexcept;
  ReadStream(const ReadStream&) = delete;
  ReadStream& operator=(const ReadStream&) = delete;
  ~ReadStream();

  bool valid() const { return h_ != -1; }
  // Bytes read (>0), 0 at end of file, -1 on an error. Interrupted reads are
  // retried. A child's pipe also ends once the child's end has been seen and
  // the pipe holds nothing more: all the child wrote is in the pipe by then,
  // and another process still holding the pipe open (a grandchild that
  // inherited it; under Wine, a child killed while still starting) does not
  // keep the reader waiting.
  ptrdiff_t read(char* buf, size_t size);
  void close();

 private:
  intptr_t h_ = -1;
  std::shared_ptr<const std::atomic<bool>> child_ended_;
};

// A started child. Move-only. Destroying a child that has not been waited for
// kills it and reaps it, so no process outlives its owner.
class Child {
 public:
  Child() = default;
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  ReadStream take_stdout() { return std::move(out_); }
  ReadStream take_stderr() { return std::move(err_); }

  // Exit code when the child has ended (reaped), nothing while it runs, or an
  // error text when the wait itself failed.
  Result<std::optional<int>> try_wait();
  // The same, waiting at most `limit` for the end; it returns as soon as the
  // child has ended. For a child whose pipes have closed: it is on its way
  // out, and its end is seen without sleeping out a polling period.
  Result<std::optional<int>> try_wait_for(std::chrono::milliseconds limit);
  // Blocks until the end; the exit code.
  Result<int> wait();
  // Forceful end (SIGKILL / TerminateProcess(1)). Succeeds when the child has already ended.
  Status kill();

  // The pid on POSIX; the process handle on Windows, until the end is seen.
  intptr_t id() const { return id_; }

 private:
  friend Result<Child> spawn(const SpawnSpec&);
  void reap();
  intptr_t id_ = -1;       // pid on POSIX, process handle on Windows
  bool reaped_ = false;
  std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);   // shared with the streams
  ReadStream out_, err_;
};

// Starts the program. Fails with the system's text for the error (for example
// "No such file or directory (os error 2)" for a missing program).
Result<Child> spawn(const SpawnSpec& launch);

struct Captured {
  int exit_code = 0;
  std::string out;   // raw bytes
  std::string err;
  bool timed_out = false;   // ended by CaptureLimits::time_limit
  bool stopped = false;     // ended because CaptureLimits::stop answered true
};

// What ends a captured run early. The child is killed when the time limit has
// passed or when stop() answers true; both are looked at every poll period.
struct CaptureLimits {
  std::chrono::milliseconds time_limit{0};   // 0: none
  std::function<bool()> stop;                 // empty: never
  std::chrono::milliseconds poll{120};
};

// Runs to the end, draining the piped streams concurrently. A run ended by a
// limit still answers with what was captured and the child's exit code
// (negative for the kill signal on POSIX), flagged timed_out or stopped.
Result<Captured> run_capture(const SpawnSpec& launch, const CaptureLimits& limits = {});

}  // namespace fissora::platform

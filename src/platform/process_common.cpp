// The parts of the process layer that are the same on every system: moving
// handles around and run_capture on top of spawn.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/process.h"

namespace fissora::platform {

ReadStream& ReadStream::operator=(ReadStream&& o) noexcept {
  if (this != &o) {
    close();
    h_ = o.h_;
    child_ended_ = std::move(o.child_ended_);
    o.h_ = -1;
  }
  return *this;
}

Child::Child(Child&& o) noexcept
    : id_(o.id_), reaped_(o.reaped_), ended_(std::move(o.ended_)), out_(std::move(o.out_)), err_(std::move(o.err_)) {
  o.id_ = -1;
}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    this->~Child();
    new (this) Child(std::move(o));
  }
  return *this;
}

Result<Captured> run_capture(const SpawnSpec& launch, const CaptureLimits& limits) {
  auto started = spawn(launch);
  if (!started) return make_error(started.error());
  Child child = std::move(started).value();
  Captured cap;
  ReadStream out = child.take_stdout(), err = child.take_stderr();
  // Both pipes are drained on threads of their own, so a child that fills one
  // never blocks on the other and this thread stays free to watch the limits.
  // A child closes its pipes as it exits: once every reader is at the end
  // of its pipe the watcher looks for the exit at once instead of sleeping
  // out its poll period (a probe is over in a fraction of one).
  std::mutex ended_mu;
  std::condition_variable ended_cv;
  int readers = (out.valid() ? 1 : 0) + (err.valid() ? 1 : 0);
  auto drain = [&ended_mu, &ended_cv, &readers](ReadStream& in, std::string& into) {
    char buf[8192];
    ptrdiff_t n;
    while ((n = in.read(buf, sizeof buf)) > 0) into.append(buf, static_cast<size_t>(n));
    std::lock_guard lk(ended_mu);
    --readers;
    ended_cv.notify_all();
  };
  std::thread out_reader, err_reader;
  try {
    if (out.valid()) out_reader = std::thread(drain, std::ref(out), std::ref(cap.out));
    if (err.valid()) err_reader = std::thread(drain, std::ref(err), std::ref(cap.err));
  } catch (const std::system_error& e) {
    // The child is ended first so that a started reader sees the end of its pipe.
    (void)child.kill();
    (void)child.wait();
    if (out_reader.joinable()) out_reader.join();
    return make_error(e.what());
  }

  const bool limited = limits.time_limit.count() > 0 || static_cast<bool>(limits.stop);
  const auto deadline = std::chrono::steady_clock::now() + limits.time_limit;
  Result<int> code = make_error("");
  if (!limited) {
    code = child.wait();
  } else {
    bool pipes_ended;
    {
      std::lock_guard lk(ended_mu);
      pipes_ended = readers == 0;
    }
    for (;;) {
      if (!cap.timed_out && !cap.stopped) {
        if (limits.stop && limits.stop()) cap.stopped = true;
        else if (limits.time_limit.count() > 0 && std::chrono::steady_clock::now() >= deadline) cap.timed_out = true;
      }
      // Repeated every round once a limit struck: a failed kill is tried again.
      if (cap.timed_out || cap.stopped) (void)child.kill();
      // Pipes closed: the exit is a moment away and is waited for as such
      // (or the child lives on without them and is looked at every period).
      auto state = pipes_ended ? child.try_wait_for(limits.poll) : child.try_wait();
      if (!state) {
        code = make_error(state.error());
        break;
      }
      if (state->has_value()) {
        code = **state;
        break;
      }
      if (!pipes_ended) {
        std::unique_lock lk(ended_mu);
        pipes_ended = ended_cv.wait_for(lk, limits.poll, [&] { return readers == 0; });
      }
    }
  }
  if (!code) {
    // The readers end when the pipes close; the child (killed by its owner's
    // destructor) takes them along, but they must not outlive the strings.
    (void)child.kill();
    if (out_reader.joinable()) out_reader.join();
    if (err_reader.joinable()) err_reader.join();
    return make_error(code.error());
  }
  if (out_reader.joinable()) out_reader.join();
  if (err_reader.joinable()) err_reader.join();
  cap.exit_code = *code;
  return cap;
}

}  // namespace fissora::platform

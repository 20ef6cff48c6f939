// The parts of the process layer that are the same on every system: moving
// handles around and run_capture on top of spawn.
#include <new>
#include <thread>

#include "platform/process.h"

namespace fissora::platform {

ReadStream& ReadStream::operator=(ReadStream&& o) noexcept {
  if (this != &o) {
    close();
    h_ = o.h_;
    o.h_ = -1;
  }
  return *this;
}

Child::Child(Child&& o) noexcept
    : id_(o.id_), reaped_(o.reaped_), out_(std::move(o.out_)), err_(std::move(o.err_)) {
  o.id_ = -1;
}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    this->~Child();
    new (this) Child(std::move(o));
  }
  return *this;
}

Result<Captured> run_capture(const SpawnSpec& launch) {
  auto started = spawn(launch);
  if (!started) return make_error(started.error());
  Child child = std::move(started).value();
  Captured cap;
  ReadStream out = child.take_stdout(), err = child.take_stderr();
  // One helper thread drains stderr while this thread drains stdout, so a
  // child that fills one pipe never blocks on the other.
  std::thread err_reader;
  if (err.valid()) {
    err_reader = std::thread([&err, &cap] {
      char buf[8192];
      ptrdiff_t n;
      while ((n = err.read(buf, sizeof buf)) > 0) cap.err.append(buf, static_cast<size_t>(n));
    });
  }
  if (out.valid()) {
    char buf[8192];
    ptrdiff_t n;
    while ((n = out.read(buf, sizeof buf)) > 0) cap.out.append(buf, static_cast<size_t>(n));
  }
  if (err_reader.joinable()) err_reader.join();
  auto code = child.wait();
  if (!code) return make_error(code.error());
  cap.exit_code = *code;
  return cap;
}

}  // namespace fissora::platform

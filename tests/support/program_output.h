// The output of a program the test started and still talks to: standard
// error is collected on a thread of its own, so the program never stops on a
// full pipe while the test waits for a line on standard output.
#pragma once

#include <string>
#include <string_view>
#include <thread>

#include "platform/process.h"
#include "support/read_until.h"

namespace fissora::test {

class ProgramOutput {
 public:
  explicit ProgramOutput(platform::Child& child)
      : out_stream_(child.take_stdout()), err_stream_(child.take_stderr()), err_reader_([this] {
          for (ptrdiff_t n; (n = err_stream_.read(err_buf_, sizeof err_buf_)) > 0;)
            err_.append(err_buf_, static_cast<size_t>(n));
        }) {}
  ProgramOutput(const ProgramOutput&) = delete;
  ProgramOutput& operator=(const ProgramOutput&) = delete;
  ~ProgramOutput() { finish(); }

  // Reads standard output until `marker` has come; false when the output
  // ended before it.
  bool read_until(std::string_view marker) {
    return test::read_until(out_, marker, [&](char* buf, size_t size) { return out_stream_.read(buf, size); });
  }
  // Reads both outputs to their end (the program has ended or is ending).
  void finish() {
    while (read_some()) {
    }
    if (err_reader_.joinable()) err_reader_.join();
  }

  const std::string& out() const { return out_; }
  // Complete only after finish().
  const std::string& err() const { return err_; }

 private:
  bool read_some() {
    const ptrdiff_t n = out_stream_.read(out_buf_, sizeof out_buf_);
    if (n <= 0) return false;
    out_.append(out_buf_, static_cast<size_t>(n));
    return true;
  }

  platform::ReadStream out_stream_, err_stream_;
  std::string out_, err_;
  char out_buf_[4096], err_buf_[4096];
  std::thread err_reader_;   // last: starts once the members above exist
};

}  // namespace fissora::test

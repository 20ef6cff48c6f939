// A job started through the command table from a terminal command (`run`,
// `invoke start_job`), and the one way such a command waits for it.
#pragma once

#include <memory>

#include "app/commands.h"

namespace fissora::cli {

class JobHandle {
 public:
  // Takes over the terminal's stop requests (Ctrl-C, SIGTERM): the first
  // cancels the job through cancel_job, a second ends the program at once
  // with status 130 (the encoder dies with it). Construct before any other
  // thread starts; `dispatcher` must outlive wait().
  explicit JobHandle(const Dispatcher& dispatcher);

  // Returns once no job runs any more: the worker has sent its job:done and
  // ended. Sleeps on the state's condition variable, woken by the job's end
  // or by a stop request; returns at once when no job was started.
  void wait();

 private:
  struct Stops;
  const Dispatcher& dispatcher_;
  std::shared_ptr<Stops> stops_;   // shared with the thread that takes the requests
};

}  // namespace fissora::cli

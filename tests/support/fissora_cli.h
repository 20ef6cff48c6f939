// Runs the built fissora program with arguments and keeps what it said. Only
// for test programs that are given FISSORA_BIN by the build.
#pragma once

#include <string>
#include <vector>

#include "support/clips.h"

namespace fissora::test {

struct Ran {
  int code = -1;
  std::string out, err;
};

inline Ran fissora_cli(const std::vector<std::string>& args) {
  Ran r;
  r.out = run_program(FISSORA_BIN, args, &r.code, &r.err);
  return r;
}

}  // namespace fissora::test

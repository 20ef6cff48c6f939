// fissora: the program entry. Subcommands are registered by the files of this folder.
#include <CLI/CLI.hpp>

#include "cli/cli.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  fissora::platform::console_setup();
  std::vector<std::string> args = fissora::platform::utf8_arguments(argc, argv);
  std::vector<char*> ptrs;
  for (auto& a : args) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  return fissora::cli::main(static_cast<int>(args.size()), ptrs.data());
}

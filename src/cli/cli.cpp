#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace fissora::cli {

int main(int argc, char** argv) {
  CLI::App app{"岚栖视频批量裂变工具 (fissora)"};
  app.set_version_flag("--version", FISSORA_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  return 0;
}

}  // namespace fissora::cli

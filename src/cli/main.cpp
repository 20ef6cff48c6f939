// fissora: the program entry. Subcommands are registered by the files of this folder.
#include <CLI/CLI.hpp>

#include "cli/cli.h"

int main(int argc, char** argv) { return fissora::cli::main(argc, argv); }

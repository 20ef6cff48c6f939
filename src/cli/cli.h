// The command-line shell: subcommands invoke, plan, run, serve, components.
#pragma once

namespace fissora::cli {

int main(int argc, char** argv);

}  // namespace fissora::cli

// The folder check behind `fissora verify` and the command `verify_outputs`:
// the outputs under one folder paired with the sources under another, every
// group checked (verify/verify.h). It sits with the job because it draws a
// job's copies again, through the job's own planner, to know their framing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "locate/tool_locator.h"
#include "options/job_config.h"
#include "text/result.h"
#include "verify/verify.h"

namespace fissora {

using VerifyProgress = std::function<void(size_t done, size_t total, const std::string& rel_name)>;

// Pairs the outputs under `dst` with the sources under `src` and checks every
// group. With the job's configuration holding the seed the job drew with,
// each copy's framing is drawn again and the quality is taken against it.
// Error: a folder that does not exist, or no work folder.
Result<VerifyReport> verify_folders(const ToolPaths& tools, const std::filesystem::path& src,
                                    const std::filesystem::path& dst, const VerifyProgress& progress = {},
                                    const JobConfig* job = nullptr);

}  // namespace fissora

// Watermark images: the folder "图片" near the program or in the user's data
// folder, a random pick per copy, and a numbered image downloaded when the
// folder has none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "text/result.h"
#include "text/rng.h"

namespace fissora {

namespace fs = std::filesystem;

inline constexpr const char* kWatermarkFolderName = "图片";
inline constexpr int kDownloadableImages = 885;

struct WatermarkPick {
  fs::path path;
  bool temporary = false;   // a downloaded file the runner deletes after the copy
};

// Where a "图片" folder is looked for; the live values come from watermark_folder().
struct WatermarkSearch {
  std::optional<fs::path> program_dir;   // folder of the running program
  std::optional<fs::path> data_dir;      // the user's data folder, whether or not it exists
  bool system_install = false;           // the program's folder is the system's, not the user's
};

// The first "图片" folder found from the program's folder upwards, else the
// data folder's "图片" when that is a folder. When there is none, the folder
// the user is told to make: beside the program, or for a system install (a
// program in /usr/bin) the data folder's. Without a program folder, the
// relative "图片".
fs::path watermark_folder_in(const WatermarkSearch& where);

// The folder jobs take images from: the one named by the environment variable
// FISSORA_WATERMARK_DIR, else by the settings value "watermarkDir", else the
// search above from the running program and the user's data folder.
fs::path watermark_folder();

// The settings-store value that names the watermark folder.
inline constexpr const char* kWatermarkDirSetting = "watermarkDir";

bool is_watermark_image(const fs::directory_entry& entry);

// The images directly in the folder, in listing order.
std::vector<fs::path> list_watermark_images(const fs::path& folder);

// The image server's base address (ends in "/"): the environment variable
// FISSORA_WATERMARK_BASE, else the settings value "watermarkBase", else the product's own.
std::string watermark_base_url();

// Whether a job with the watermark on can get any image: the folder holds one,
// or one probe download from the image server succeeds (its body is
// discarded). The error is one message that says where to put images and how
// to switch the watermark off.
Status check_watermark_source(const fs::path& folder);
// The same when the folder's images are known already: `usable` of them.
Status check_watermark_source(const fs::path& folder, size_t usable);

// A random image of the folder; when it has none, one downloaded into the
// temporary folder (a new file, created exclusively).
Result<WatermarkPick> pick_watermark(const fs::path& folder, Rng& rng);
// A random one of `images` (the folder's usable images); when there are
// none, one downloaded as above. Draws like the form above for the same list.
Result<WatermarkPick> pick_watermark(const std::vector<fs::path>& images, Rng& rng);

}  // namespace fissora

#include "cli/job_input.h"

#include <fstream>
#include <iostream>
#include <iterator>

#include "options/presets.h"
#include "platform/error.h"

namespace fissora::cli {

Result<JobConfig> read_config_file(const std::string& path) {
  std::string textbuf;
  if (path == "-") {
    textbuf.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) return make_error("无法读取配置文件 " + path + ": " + platform::last_os_error_text());
    textbuf.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto json = parse_json_text(textbuf);
  if (!json) return make_error(json.error());
  return read_job_config(*json);
}

Result<JobConfig> make_quick_job(const QuickJob& q) {
  JobConfig c;
  c.srcDir = q.src;
  c.dstDir = q.dst;
  c.quality = page_quality_defaults();
  if (q.convert) {
    if (*q.convert != "to-portrait" && *q.convert != "to-landscape")
      return make_error("--convert 只接受 to-portrait 或 to-landscape");
    ConvertKind k{page_convert_defaults(*q.convert == "to-landscape" ? "toLandscape" : "toPortrait")};
    if (q.mode) {
      static const char* kModes[] = {"blur", "color", "crop", "stretch", "rotate"};
      bool known = false;
      for (const char* m : kModes) known = known || *q.mode == m;
      if (!known) return make_error("--mode 只接受 blur、color、crop、stretch、rotate");
      k.options.mode = *q.mode;
    }
    c.kind = k;
    return c;
  }
  if (q.mode) return make_error("--mode 只用于 --convert");
  const auto preset = find_preset(q.preset);
  if (!preset) return make_error("未知预设: " + q.preset + "（可用 light、standard、strong、extreme）");
  FissionKind k{page_fission_defaults(), q.copies};
  apply_preset(k.options, *preset);
  c.kind = k;
  return c;
}

}  // namespace fissora::cli

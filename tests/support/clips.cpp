#include "support/clips.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "config/tool_locator.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace fissora::test {

namespace {
std::string which(const std::string& name) {
  auto path = platform::get_env("PATH").value_or("/usr/bin:/bin");
  const char sep = platform::path_list_separator();
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(sep, start);
    if (end == std::string::npos) end = path.size();
    auto dir = path.substr(start, end - start);
    const auto file = platform::text_path(dir) / platform::text_path(name);
    if (!dir.empty() && platform::is_file(file)) return platform::path_text(file);
    start = end + 1;
  }
  return "";
}
}  // namespace

std::string ffmpeg_path() { return which(tool_file_name("ffmpeg")); }
std::string ffprobe_path() { return which(tool_file_name("ffprobe")); }
bool have_ffmpeg() { return !ffmpeg_path().empty() && !ffprobe_path().empty(); }

std::string run_program(const std::string& program, const std::vector<std::string>& args, int* code,
                        std::string* err) {
  platform::SpawnSpec launch{program, args};
  auto r = platform::run_capture(launch);
  if (!r) throw std::runtime_error("cannot run " + program + ": " + r.error());
  if (code) *code = r->exit_code;
  if (err) *err = r->err;
  return r->out;
}

void make_clip(const std::filesystem::path& out, const ClipSpec& s) {
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
  const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
  std::vector<std::string> args = {"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                   "testsrc2=size=" + size + ":rate=" + std::to_string(s.fps) +
                                       ":duration=" + std::to_string(s.seconds)};
  if (s.audio) {
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=" + std::to_string(s.sample_rate) +
                                 ":duration=" + std::to_string(s.seconds)});
  }
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  if (s.audio) args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k"});
  args.push_back("-shortest");
  args.push_back(out.string());
  int code = 0;
  std::string err;
  run_program(ffmpeg_path(), args, &code, &err);
  if (code != 0) throw std::runtime_error("clip generation failed: " + err);
}

void make_image(const std::filesystem::path& out, int width, int height) {
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
  int code = 0;
  std::string err;
  run_program(ffmpeg_path(),
              {"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
               "color=c=red:size=" + std::to_string(width) + "x" + std::to_string(height), "-frames:v",
               "1", out.string()},
              &code, &err);
  if (code != 0) throw std::runtime_error("image generation failed: " + err);
}

StreamFacts probe_file(const std::filesystem::path& p) {
  int code = 0;
  const auto out = run_program(ffprobe_path(),
                               {"-v", "error", "-count_frames", "-show_streams", "-show_format", "-of",
                                "json", p.string()},
                               &code);
  StreamFacts f;
  if (code != 0) return f;
  auto j = nlohmann::json::parse(out, nullptr, false);
  if (j.is_discarded()) return f;
  for (const auto& s : j.value("streams", nlohmann::json::array())) {
    const auto type = s.value("codec_type", "");
    if (type == "video" && !f.has_video) {
      f.has_video = true;
      f.width = s.value("width", 0);
      f.height = s.value("height", 0);
      f.sar = s.value("sample_aspect_ratio", "");
      f.frames = std::stoi(s.value("nb_read_frames", "0"));
    } else if (type == "audio") {
      f.has_audio = true;
    }
  }
  if (j.contains("format") && j["format"].contains("duration"))
    f.duration = std::stod(j["format"]["duration"].get<std::string>());
  return f;
}

}  // namespace fissora::test

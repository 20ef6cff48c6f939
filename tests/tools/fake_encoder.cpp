// A stand-in for ffmpeg in the process-runner tests. It ignores ffmpeg's own
// arguments and follows a small script given in the environment variable
// FAKE_SCRIPT, steps separated by ';':
//   out:TEXT      write TEXT and "\n" to stdout      err:TEXT   same to stderr
//   outraw:HEX    write raw bytes (hex) to stdout    errraw:HEX same to stderr
//   errbulk:N     write N bytes of text lines to stderr  outbulk:N  same to stdout
//   errlong:N     write one line of N bytes (plus "\n") to stderr
//   args          write every argument as "arg:VALUE" lines to stderr
//   sleep:MS      sleep MS milliseconds              hang       sleep forever
//   exit:N        exit with code N                   signal:N   raise signal N
//   touch:PATH    create the file PATH
//   argsto:PATH   write every argument as "arg:VALUE" lines into the file PATH
//   tool          act as the tool it is named after, for whole jobs on systems
//                 where the real one cannot run (Windows under Wine): named
//                 ffprobe*, print the report of a 1 s 320x180 H.264/AAC clip
//                 (or, asked to count an image's frames, of a 64x32 picture);
//                 otherwise an encoder: refuse a test encode to "-", else
//                 print progress lines and write a small file at the last argument
// Without a script it exits 0. "\t" in TEXT stands for a tab and "\r" for CR.
// Arguments and paths are UTF-8 on every system (Windows: read from the
// UTF-16 command line, files opened by their UTF-16 names).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <shellapi.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

static std::string unescape(const std::string& s) {
  std::string o;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char n = s[++i];
      o += n == 't' ? '\t' : n == 'r' ? '\r' : n == 'n' ? '\n' : n == 's' ? ';' : n;
    } else {
      o += s[i];
    }
  }
  return o;
}

static std::string unhex(const std::string& h) {
  std::string o;
  for (size_t i = 0; i + 1 < h.size(); i += 2) o += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return o;
}

#ifdef _WIN32
static std::string utf8(const wchar_t* w) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}
static std::wstring wide(const std::string& s) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  return w;
}
static std::vector<std::string> arguments(int, char**) {
  int n = 0;
  wchar_t** w = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(utf8(w[i]));
  ::LocalFree(w);
  return out;
}
static FILE* open_write(const std::string& path) { return ::_wfopen(wide(path).c_str(), L"wb"); }
static std::string env(const char* name) {
  const wchar_t* v = ::_wgetenv(wide(name).c_str());
  return v ? utf8(v) : std::string();
}
#define write _write
#else
static std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }
static FILE* open_write(const std::string& path) { return std::fopen(path.c_str(), "wb"); }
static std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
#endif

static void put(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    const auto n = ::write(fd, s.data() + off, static_cast<unsigned>(s.size() - off));
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

static const char kProbeReport[] =
    R"({"streams":[{"index":0,"codec_type":"video","codec_name":"h264","width":320,"height":180,)"
    R"("r_frame_rate":"15/1","avg_frame_rate":"15/1","duration":"1.000000","nb_frames":"15",)"
    R"("sample_aspect_ratio":"1:1"},{"index":1,"codec_type":"audio","codec_name":"aac",)"
    R"("sample_rate":"44100","channels":2,"duration":"1.000000"}],)"
    R"("format":{"format_name":"mov,mp4,m4a,3gp,3g2,mj2","duration":"1.000000","size":"20000"}})";

static int act_as_tool(const std::vector<std::string>& args) {
  std::string name = args.empty() ? "" : args[0];
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.rfind("ffprobe", 0) == 0) {
    // The job's look at a watermark image: one readable 64x32 picture.
    for (const auto& a : args)
      if (a == "-count_frames") {
        put(1, "64,32,1\n");
        return 0;
      }
    put(1, std::string(kProbeReport) + "\n");
    return 0;
  }
  if (args.size() < 2 || args.back() == "-") return 1;   // no hardware encoder here
  for (int us = 250000; us <= 1000000; us += 250000)
    put(1, "out_time_us=" + std::to_string(us) + "\nprogress=" + (us < 1000000 ? "continue" : "end") + "\n");
  FILE* f = open_write(args.back());
  if (!f) return 1;
  std::fputs("fake encoder output\n", f);
  std::fclose(f);
  return 0;
}

int main(int argc, char** argv) {
  const std::vector<std::string> args = arguments(argc, argv);
  std::string script = env("FAKE_SCRIPT");
  size_t start = 0;
  while (start <= script.size() && !script.empty()) {
    size_t end = script.find(';', start);
    if (end == std::string::npos) end = script.size();
    const std::string step = script.substr(start, end - start);
    start = end + 1;
    const auto colon = step.find(':');
    const std::string op = step.substr(0, colon);
    const std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
    if (op == "out") put(1, unescape(arg) + "\n");
    else if (op == "err") put(2, unescape(arg) + "\n");
    else if (op == "outraw") put(1, unhex(arg));
    else if (op == "errraw") put(2, unhex(arg));
    else if (op == "errbulk" || op == "outbulk") {
      const long n = std::stol(arg);
      std::string line(99, 'x');
      line += '\n';
      for (long k = 0; k < n; k += 100) put(op == "errbulk" ? 2 : 1, line);
    } else if (op == "errlong") {
      std::string line(static_cast<size_t>(std::stol(arg)), 'y');
      line += '\n';
      put(2, line);
    } else if (op == "args") {
      for (size_t i = 1; i < args.size(); ++i) put(2, "arg:" + args[i] + "\n");
    } else if (op == "sleep") std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(arg)));
    else if (op == "hang") for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    else if (op == "exit") return static_cast<int>(std::stol(arg));
    else if (op == "signal") {
#ifndef _WIN32
      // No core file for a deliberate crash.
      rlimit none{0, 0};
      ::setrlimit(RLIMIT_CORE, &none);
#endif
      std::raise(static_cast<int>(std::stol(arg)));
    }
    else if (op == "touch") { FILE* f = open_write(arg); if (f) std::fclose(f); }
    else if (op == "tool") return act_as_tool(args);
    else if (op == "argsto") {
      FILE* f = open_write(arg);
      if (f) {
        for (size_t i = 1; i < args.size(); ++i) std::fprintf(f, "arg:%s\n", args[i].c_str());
        std::fclose(f);
      }
    }
    if (end == script.size()) break;
  }
  return 0;
}

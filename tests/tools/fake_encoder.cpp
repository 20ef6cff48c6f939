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
// Without a script it exits 0. "\t" in TEXT stands for a tab and "\r" for CR.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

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

static void put(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    const ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

int main(int argc, char** argv) {
  const char* env = std::getenv("FAKE_SCRIPT");
  std::string script = env ? env : "";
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
      for (int i = 1; i < argc; ++i) put(2, std::string("arg:") + argv[i] + "\n");
    } else if (op == "sleep") std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(arg)));
    else if (op == "hang") for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    else if (op == "exit") return static_cast<int>(std::stol(arg));
    else if (op == "signal") {
      // No core file for a deliberate crash.
      rlimit none{0, 0};
      ::setrlimit(RLIMIT_CORE, &none);
      std::raise(static_cast<int>(std::stol(arg)));
    }
    else if (op == "touch") { FILE* f = std::fopen(arg.c_str(), "w"); if (f) std::fclose(f); }
    if (end == script.size()) break;
  }
  return 0;
}

// A small HTTP/1.1 file server on 127.0.0.1 for tests that download: serves
// the files of a folder, answers 404 for what is missing, and can be told to
// answer a path with another status or a redirect. One connection at a time,
// each closed after its answer. Port chosen by the system.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace fissora::test {

class HttpServer {
 public:
  explicit HttpServer(std::filesystem::path root);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" + path (path starts with "/").
  std::string url(const std::string& path) const;

  // Answers `path` with this status and a short text body instead of the file.
  void set_status(const std::string& path, int status);
  // Answers `path` with 302 and this Location.
  void set_redirect(const std::string& path, const std::string& location);
  // Waits this long before answering `path`.
  void set_delay_ms(const std::string& path, int ms);
  // Requests answered so far, any path.
  int requests() const { return requests_; }

 private:
  void serve();
  void handle(int fd);

  std::filesystem::path root_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex mu_;
  std::map<std::string, int> status_;
  std::map<std::string, std::string> redirect_;
  std::map<std::string, int> delay_;
  std::thread thread_;
};

}  // namespace fissora::test

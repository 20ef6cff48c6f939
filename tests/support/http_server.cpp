#include "support/http_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace fissora::test {

namespace {

void send_all(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

std::string answer(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

}  // namespace

HttpServer::HttpServer(std::filesystem::path root) : root_(std::move(root)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

std::string HttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpServer::set_status(const std::string& path, int status) {
  std::lock_guard<std::mutex> lock(mu_);
  status_[path] = status;
}

void HttpServer::set_redirect(const std::string& path, const std::string& location) {
  std::lock_guard<std::mutex> lock(mu_);
  redirect_[path] = location;
}

void HttpServer::set_delay_ms(const std::string& path, int ms) {
  std::lock_guard<std::mutex> lock(mu_);
  delay_[path] = ms;
}

void HttpServer::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle(fd);
    ::close(fd);
  }
}

void HttpServer::handle(int fd) {
  std::string req;
  char buf[4096];
  while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    req.append(buf, static_cast<size_t>(n));
  }
  ++requests_;
  std::istringstream line(req.substr(0, req.find("\r\n")));
  std::string method, target;
  line >> method >> target;
  if (method != "GET" || target.empty() || target[0] != '/') {
    send_all(fd, answer(400, "bad request"));
    return;
  }
  const std::string path = target.substr(0, target.find('?'));
  int delay = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = delay_.find(path); it != delay_.end()) delay = it->second;
  }
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = redirect_.find(path); it != redirect_.end()) {
      send_all(fd, answer(302, "", "Location: " + it->second + "\r\n"));
      return;
    }
    if (auto it = status_.find(path); it != status_.end()) {
      send_all(fd, answer(it->second, "forced status"));
      return;
    }
  }
  if (path.find("..") != std::string::npos) {
    send_all(fd, answer(403, "forbidden"));
    return;
  }
  std::ifstream in(root_ / path.substr(1), std::ios::binary);
  if (!in) {
    send_all(fd, answer(404, "not found"));
    return;
  }
  std::stringstream body;
  body << in.rdbuf();
  send_all(fd, answer(200, body.str(), "Content-Type: application/octet-stream\r\n"));
}

}  // namespace fissora::test

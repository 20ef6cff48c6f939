#include "support/http_server.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/paths.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace fissora::test {

namespace {

// The few differences between Winsock and BSD sockets that this server meets.
#ifdef _WIN32
using socklen_t = int;
// Winsock has no SIGPIPE, so no send flag is needed.
constexpr int kSendFlags = 0;
int poll(pollfd* p, unsigned long n, int ms) { return ::WSAPoll(p, n, ms); }
void close_socket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }
int accept_socket(int fd) {
  const SOCKET s = ::accept(static_cast<SOCKET>(fd), nullptr, nullptr);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
int open_socket() {
  // WSAStartup runs once per process; the static's initialization is thread-safe.
  static const bool started = [] {
    WSADATA d;
    return ::WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  if (!started) return -1;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
#else
// A send to a closed peer returns an error instead of raising SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
void close_socket(int fd) { ::close(fd); }
// SOCK_CLOEXEC keeps sockets out of child processes the test starts.
int accept_socket(int fd) { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
int open_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
#endif

// Loops over partial sends; on an error it stops silently, since the connection is closed
// afterwards anyway.
void send_all(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    const auto n = ::send(fd, data.data() + off, static_cast<int>(data.size() - off), kSendFlags);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

// Codes outside the switch, 400 among them, get the generic phrase "Status".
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

// `extra` must end in CRLF; the blank line after it closes the header block.
std::string answer(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

}  // namespace

HttpServer::HttpServer(std::filesystem::path root) : root_(std::move(root)) {
  listen_fd_ = open_socket();
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then reads back the real port.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0) {
    close_socket(listen_fd_);
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The thread starts last, after port_ is set and the socket is listening.
  thread_ = std::thread([this] { serve(); });
}

// stop_ is seen within one 50 ms poll, but join also waits for any request in progress, including
// its delay.
HttpServer::~HttpServer() {
  stop_ = true;
  thread_.join();
  close_socket(listen_fd_);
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
    pollfd p{};
    p.fd = listen_fd_;
    p.events = POLLIN;
    // A 50 ms timeout keeps the loop checking stop_.
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept_socket(listen_fd_);
    if (fd < 0) continue;
    handle(fd);
    close_socket(fd);
  }
}

void HttpServer::handle(int fd) {
  std::string req;
  char buf[4096];
  // Reads until the blank line ending the head, or 64 KiB; the body, if any, is ignored.
  while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
    pollfd p{};
    p.fd = fd;
    p.events = POLLIN;
    // Gives up on a client silent for 5 s, with no answer sent.
    if (poll(&p, 1, 5000) <= 0) return;
    const auto n = ::recv(fd, buf, static_cast<int>(sizeof buf), 0);
    if (n <= 0) return;
    req.append(buf, static_cast<size_t>(n));
  }
  // Counted once a head arrives, including requests answered with 400.
  ++requests_;
  std::istringstream line(req.substr(0, req.find("\r\n")));
  std::string method, target;
  line >> method >> target;
  if (method != "GET" || target.empty() || target[0] != '/') {
    send_all(fd, answer(400, "bad request"));
    return;
  }
  // The query string is cut off before rules and files are looked up.
  const std::string path = target.substr(0, target.find('?'));
  int delay = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = delay_.find(path); it != delay_.end()) delay = it->second;
  }
  // Sleeps outside the lock, so setters are not blocked during a delay.
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A redirect takes precedence over a forced status for the same path.
    if (auto it = redirect_.find(path); it != redirect_.end()) {
      send_all(fd, answer(302, "", "Location: " + it->second + "\r\n"));
      return;
    }
    if (auto it = status_.find(path); it != status_.end()) {
      send_all(fd, answer(it->second, "forced status"));
      return;
    }
  }
  // Any ".." in the path is refused, so files outside root_ are not served.
  if (path.find("..") != std::string::npos) {
    send_all(fd, answer(403, "forbidden"));
    return;
  }
  // substr(1) drops the leading '/' so the path joins below root_.
  std::ifstream in(root_ / platform::text_path(path.substr(1)), std::ios::binary);
  if (!in) {
    send_all(fd, answer(404, "not found"));
    return;
  }
  std::stringstream body;
  body << in.rdbuf();
  send_all(fd, answer(200, body.str(), "Content-Type: application/octet-stream\r\n"));
}

}  // namespace fissora::test

#include "tests/control_point/loopback_host.h"

#include <cstddef>

#include "tests/control_point/test_socket.h"

namespace lumenhall {
namespace {

constexpr size_t kMaxRequestHead = 16 * 1024;
constexpr int kRequestWaitMs = 2000;  // for a client's request, once connected
constexpr int kTickMs = 20;           // how often the serving thread looks at its stop flag
// Silent connections held at once; past it a new one is closed instead (a select set is
// small on Windows).
constexpr size_t kMaxHeld = 48;

// Whether fd became readable within ms.
bool Readable(int fd, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval wait{ms / 1000, (ms % 1000) * 1000};
  return select(fd + 1, &set, nullptr, nullptr, &wait) > 0;
}

// The path of "GET /path HTTP/1.1", or "" when the head is not one.
std::string PathOf(const std::string& head) {
  size_t start = head.find(' ');
  if (start == std::string::npos) return "";
  size_t end = head.find(' ', start + 1);
  if (end == std::string::npos) return "";
  return head.substr(start + 1, end - start - 1);
}

}  // namespace

LoopbackHost::LoopbackHost(const std::string& address, Responder responder)
    : address_(address), responder_(std::move(responder)) {
  if (!socketLayer_.Started()) return;
  listener_ = static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
  if (listener_ < 0) return;
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  inet_pton(AF_INET, address.c_str(), &bound.sin_addr);
  socklen_t length = sizeof bound;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
      listen(listener_, 128) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return;
  }
  port_ = ntohs(bound.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

LoopbackHost::~LoopbackHost() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  for (int fd : held_) CloseTestSocket(fd);
  if (listener_ >= 0) CloseTestSocket(listener_);
}

std::string LoopbackHost::Url(const std::string& path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackHost::Paths() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return paths_;
}

void LoopbackHost::Serve() {
  char scratch[512];
  while (!stopping_) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(listener_, &set);
    int highest = listener_;
    for (int fd : held_) {
      FD_SET(fd, &set);
      if (fd > highest) highest = fd;
    }
    timeval wait{0, kTickMs * 1000};
    if (select(highest + 1, &set, nullptr, nullptr, &wait) <= 0) continue;
    // A held connection that turns readable was closed by its client (or sent more, which a
    // silent host ignores): closed ones are let go.
    for (size_t i = 0; i < held_.size();) {
      if (FD_ISSET(held_[i], &set) && recv(held_[i], scratch, sizeof scratch, 0) <= 0) {
        CloseTestSocket(held_[i]);
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    if (FD_ISSET(listener_, &set)) {
      const int fd = static_cast<int>(accept(listener_, nullptr, nullptr));
      if (fd >= 0) Answer(fd);
    }
  }
}

void LoopbackHost::Answer(int fd) {
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
    if (!Readable(fd, kRequestWaitMs)) break;
    const int got = static_cast<int>(recv(fd, buffer, sizeof buffer, 0));
    if (got <= 0) break;
    head.append(buffer, static_cast<size_t>(got));
  }
  const std::string path = PathOf(head);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    paths_.push_back(path);
  }
  const HostAnswer answer = responder_(path);
  if (answer.silent && held_.size() < kMaxHeld) {
    held_.push_back(fd);
    return;
  }
  if (!answer.silent) {
    const std::string reply = "HTTP/1.1 " + std::to_string(answer.status) +
                              " Scripted\r\nContent-Type: text/xml\r\nContent-Length: " +
                              std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" +
                              answer.body;
    size_t sent = 0;
    while (sent < reply.size()) {
      const int put = static_cast<int>(
          send(fd, reply.data() + sent, static_cast<int>(reply.size() - sent), kSendFlags));
      if (put <= 0) break;
      sent += static_cast<size_t>(put);
    }
    shutdown(fd, kShutdownSend);
  }
  CloseTestSocket(fd);
}

}  // namespace lumenhall

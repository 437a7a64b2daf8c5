#include "tests/control_point/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include "tests/support/loopback.h"

namespace lumenhall {

namespace {

constexpr size_t kMaxRequestHead = 64 * 1024;
constexpr size_t kMaxRequestBody = 1024 * 1024;
// A guard against a hung test, not a measure of speed.
constexpr auto kGuard = std::chrono::seconds(20);

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t\r");
  return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

}  // namespace

std::string ScriptedRequest::Header(const std::string& name) const {
  for (const std::string& line : headers) {
    size_t colon = line.find(':');
    if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
      return Trim(line.substr(colon + 1));
    }
  }
  return std::string();
}

ScriptedServer::ScriptedServer() {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return;
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  listener_ = ListenOnLoopback(64, &port_);
  if (listener_ < 0) abort();
  acceptor_ = std::thread([this] { Accept(); });
}

ScriptedServer::~ScriptedServer() {
  (void)!write(wakeWrite_, "x", 1);
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    connections.swap(connections_);
  }
  for (std::thread& connection : connections) connection.join();
  close(listener_);
  close(wakeRead_);
  close(wakeWrite_);
}

std::string ScriptedServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ScriptedServer::Script(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard<std::mutex> guard(mutex_);
  answers_[path] = std::move(answer);
}

std::vector<ScriptedRequest> ScriptedServer::Requests() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

bool ScriptedServer::WaitForFinished(size_t count) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, kGuard, [&] { return finished_ >= count; });
}

bool ScriptedServer::WaitForRequests(size_t count) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, kGuard, [&] { return requests_.size() >= count; });
}

void ScriptedServer::Accept() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> guard(mutex_);
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

bool ScriptedServer::SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

void ScriptedServer::AwaitClientClose(int fd) {
  char scratch[4096];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    if (recv(fd, scratch, sizeof scratch, 0) <= 0) break;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  ++finished_;
  changed_.notify_all();
}

void ScriptedServer::Serve(int fd) {
  std::string data;
  char chunk[4096];
  size_t headEnd = std::string::npos;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos && data.size() < kMaxRequestHead) {
    ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    data.append(chunk, static_cast<size_t>(got));
  }
  ScriptedRequest request;
  if (headEnd != std::string::npos) {
    size_t lineEnd = data.find("\r\n");
    std::string line = data.substr(0, lineEnd);
    size_t space = line.find(' ');
    request.method = line.substr(0, space);
    request.path = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
    size_t at = lineEnd + 2;
    while (at < headEnd) {
      size_t next = data.find("\r\n", at);
      request.headers.push_back(data.substr(at, next - at));
      at = next + 2;
    }
    size_t length = std::strtoul(request.Header("Content-Length").c_str(), nullptr, 10);
    if (length > kMaxRequestBody) length = kMaxRequestBody;
    request.body = data.substr(headEnd + 4);
    while (request.body.size() < length) {
      ssize_t got = recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      request.body.append(chunk, static_cast<size_t>(got));
    }
  }
  ScriptedAnswer answer;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = answers_.find(request.path);
    if (found != answers_.end()) {
      answer = found->second;
    } else {
      answer.status = 404;
      answer.body = "not here";
    }
    requests_.push_back(request);
    changed_.notify_all();
  }
  if (answer.mode != ScriptedAnswer::Mode::kStall) {
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " Scripted\r\n";
    head += "Content-Type: text/xml; charset=\"utf-8\"\r\nConnection: close\r\n";
    if (answer.mode == ScriptedAnswer::Mode::kNormal) {
      head += "Content-Length: " + std::to_string(answer.body.size() + answer.padding) + "\r\n";
    }
    for (const std::string& line : answer.headers) head += line + "\r\n";
    head += "\r\n";
    bool open = SendAll(fd, head.data(), head.size()) &&
                SendAll(fd, answer.body.data(), answer.body.size());
    std::string spaces(64 * 1024, ' ');
    for (size_t left = answer.padding; open && left > 0;) {
      size_t piece = left < spaces.size() ? left : spaces.size();
      open = SendAll(fd, spaces.data(), piece);
      left -= piece;
    }
    shutdown(fd, SHUT_WR);
  }
  AwaitClientClose(fd);
  close(fd);
}

}  // namespace lumenhall

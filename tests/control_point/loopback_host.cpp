/*
 * Runs a small HTTP server on one address for tests, with a callback deciding each answer. A
 * single thread accepts a connection, reads one request, records it, sends the answer and then
 * keeps the connection until its client closes it, so a slow request holds up the ones behind it.
 * Tests follow progress through two totals, requests read and connections finished, which share a
 * mutex and a condition variable with the stored requests. The list of waiting connections has no
 * lock: it belongs to the serving thread until the destructor has joined it.
 */
#include "tests/control_point/loopback_host.h"

#include <chrono>
#include <cstddef>
#include <utility>

#include "platform/ascii.h"
#include "tests/control_point/test_socket.h"

namespace lumenhall {
namespace {

constexpr size_t kMaxRequestHead = 64 * 1024;
constexpr uint64_t kMaxRequestBody = 1024 * 1024;
constexpr int kRequestWaitMs = 5000;  // for a client's request, once connected
constexpr int kTickMs = 20;           // how often the serving thread looks at its stop flag
// Connections waiting for their client at once; past it the oldest is let go (a select set
// is small on Windows).
constexpr size_t kMaxWaiting = 48;

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const int piece = size > (1 << 20) ? (1 << 20) : static_cast<int>(size);
    const int put = static_cast<int>(send(fd, data, piece, kSendFlags));
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

// Reads head and body; false when the connection ended or stalled before a whole head came.
bool ReadRequest(int fd, HostRequest* request) {
  std::string data;
  char buffer[4096];
  size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    // The wait applies to each read, not to the whole head, so a client that trickles bytes can
    // take longer than kRequestWaitMs.
    if (data.size() > kMaxRequestHead || !WaitReadable(fd, kRequestWaitMs)) return false;
    const int got = static_cast<int>(recv(fd, buffer, sizeof buffer, 0));
    if (got <= 0) return false;
    data.append(buffer, static_cast<size_t>(got));
  }
  size_t lineEnd = data.find("\r\n");
  const std::string line = data.substr(0, lineEnd);
  const size_t space = line.find(' ');
  // Without a first space, npos + 1 wraps to 0 and this search finds nothing either, so both can
  // be checked afterwards.
  const size_t second = line.find(' ', space + 1);
  if (space == std::string::npos || second == std::string::npos) return false;
  request->method = line.substr(0, space);
  request->path = line.substr(space + 1, second - space - 1);
  // headEnd is also where the last header line ends, so the loop stops exactly there. For "GET /
  // HTTP/1.1", "A: b" and a blank line, lineEnd goes from 14 to 20, which is headEnd, and the 4
  // characters from 16 are stored.
  while (lineEnd < headEnd) {
    const size_t next = data.find("\r\n", lineEnd + 2);
    request->headers.push_back(data.substr(lineEnd + 2, next - lineEnd - 2));
    lineEnd = next;
  }
  uint64_t length = 0;
  ParseDecimal(request->Header("Content-Length"), kMaxRequestBody, &length);
  request->body = data.substr(headEnd + 4);
  // A body that stalls or ends early is passed on short; only an incomplete head or a malformed
  // request line fails the request.
  while (request->body.size() < length && WaitReadable(fd, kRequestWaitMs)) {
    const int got = static_cast<int>(recv(fd, buffer, sizeof buffer, 0));
    if (got <= 0) break;
    request->body.append(buffer, static_cast<size_t>(got));
  }
  if (request->body.size() > length) request->body.resize(static_cast<size_t>(length));
  return true;
}

}  // namespace

std::string HostRequest::Header(std::string_view name) const {
  for (const std::string& line : headers) {
    // The size test keeps the index in range, and the colon keeps "Content" from matching
    // "Content-Length". The first match wins.
    if (line.size() > name.size() && line[name.size()] == ':' && StartsWithIgnoreCase(line, name)) {
      return std::string(TrimSpace(std::string_view(line).substr(name.size() + 1)));
    }
  }
  return std::string();
}

LoopbackHost::LoopbackHost(const std::string& address, Responder responder, bool keepRequests)
    : address_(address), responder_(std::move(responder)), keepRequests_(keepRequests) {
  if (!socketLayer_.Started()) return;
  listener_ = ListenOn(address, 128, &port_);
  if (listener_ < 0) return;
  thread_ = std::thread([this] { Serve(); });
}

LoopbackHost::~LoopbackHost() {
  // The thread must be joined before any socket is closed, as it may still be using them.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  for (int fd : waiting_) CloseTestSocket(fd);
  if (listener_ >= 0) CloseTestSocket(listener_);
}

std::string LoopbackHost::Url(const std::string& path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + path;
}

std::vector<HostRequest> LoopbackHost::Requests() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

bool LoopbackHost::WaitForRequests(size_t count, uint32_t ms) const {
  // The count is a total since the start, and grows even when requests are not kept.
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                           [&] { return requestCount_ >= count; });
}

bool LoopbackHost::WaitForFinished(size_t count, uint32_t ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return finished_ >= count; });
}

void LoopbackHost::Serve() {
  char scratch[4096];
  while (!stopping_) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(listener_, &set);
    int highest = listener_;
    for (int fd : waiting_) {
      FD_SET(fd, &set);
      if (fd > highest) highest = fd;
    }
    timeval wait{0, kTickMs * 1000};
    // select overwrites the set, so it is rebuilt on each pass; a timeout leads back to the stop
    // flag.
    if (select(highest + 1, &set, nullptr, nullptr, &wait) <= 0) continue;
    // A waiting connection that turns readable was closed by its client (or sent more, which
    // is read and dropped).
    for (size_t i = 0; i < waiting_.size();) {
      if (FD_ISSET(waiting_[i], &set) && recv(waiting_[i], scratch, sizeof scratch, 0) <= 0) {
        // Finish erases entry i, so the next connection moves into its place and i stays.
        Finish(i);
      } else {
        ++i;
      }
    }
    if (!FD_ISSET(listener_, &set)) continue;
    const int fd = static_cast<int>(accept(listener_, nullptr, nullptr));
    if (fd < 0) continue;
    if (!Answer(fd)) {
      CloseTestSocket(fd);
      continue;
    }
    // New connections go to the back, so index 0 is the oldest; letting it go counts as finished
    // too.
    if (waiting_.size() >= kMaxWaiting) Finish(0);
    waiting_.push_back(fd);
  }
}

bool LoopbackHost::Answer(int fd) {
  HostRequest request;
  if (!ReadRequest(fd, &request)) return false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++requestCount_;
    if (keepRequests_) requests_.push_back(request);
  }
  changed_.notify_all();
  // Called without the mutex, so a responder may itself call Requests().
  const HostAnswer answer = responder_(request);
  if (answer.silent) return true;
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " Scripted\r\n";
  head += "Content-Type: text/xml; charset=\"utf-8\"\r\nConnection: close\r\n";
  if (answer.withLength) {
    head += "Content-Length: " + std::to_string(answer.body.size() + answer.padding) + "\r\n";
  }
  for (const std::string& line : answer.headers) head += line + "\r\n";
  head += "\r\n";
  bool open =
      SendAll(fd, head.data(), head.size()) && SendAll(fd, answer.body.data(), answer.body.size());
  const std::string spaces(64 * 1024, ' ');
  // Padding of 150000 goes out as 65536, 65536 and 18928 spaces.
  for (size_t left = answer.padding; open && left > 0;) {
    const size_t piece = left < spaces.size() ? left : spaces.size();
    open = SendAll(fd, spaces.data(), piece);
    left -= piece;
  }
  // Closing only the sending side marks the end of the answer, while the socket can still show
  // when the client closes.
  shutdown(fd, kShutdownSend);
  return true;
}

void LoopbackHost::Finish(size_t index) {
  CloseTestSocket(waiting_[index]);
  waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(index));
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++finished_;
  }
  changed_.notify_all();
}

}  // namespace lumenhall

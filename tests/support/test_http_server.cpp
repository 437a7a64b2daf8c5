/*
 * Runs a small HTTP server on loopback and, on top of it, a server whose answer depends on the
 * requested path. One thread accepts connections and gives each its own thread, which reads a
 * request, records it under the mutex and passes it to the handler. TestHttpServer's handler looks
 * the path up in a table, builds a status, headers and a body range from the script found there,
 * and may stall until released. Shutdown depends on order: stalled handlers are released first,
 * then the wake socket ends the waits, and the threads are joined last.
 */
#include "tests/support/test_http_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/ascii.h"
#include "platform/wait_time.h"
#include "tests/support/loopback.h"

namespace lumenhall {
namespace {

constexpr size_t kMaxRequestHead = 64 * 1024;
constexpr uint64_t kMaxRequestBody = 1024 * 1024;
constexpr uint32_t kRequestTimeoutMs = 5000;
constexpr int64_t kSizeChangeStep = 1000;

struct ScriptPath {
  HttpScript script;
  const char* path;
};

// Serve and PathOf both read this table, so a script's URL and its behaviour stay paired. A script
// missing here would get "/" from PathOf and be answered with 404.
constexpr ScriptPath kPaths[] = {
    {HttpScript::kRanges, "/ranges"},
    {HttpScript::kLengthOnly, "/length-only"},
    {HttpScript::kRangeTotalOnly, "/range-total-only"},
    {HttpScript::kRangeStarOnly, "/range-star-only"},
    {HttpScript::kNoLength, "/no-length"},
    {HttpScript::kNotFound, "/not-found"},
    {HttpScript::kNotSatisfiable, "/not-satisfiable"},
    {HttpScript::kUnavailable, "/unavailable"},
    {HttpScript::kIgnoresRange, "/ignores-range"},
    {HttpScript::kStallAfterHead, "/stall-after-head"},
    {HttpScript::kStallMidBody, "/stall-mid-body"},
    {HttpScript::kCloseEarly, "/close-early"},
    {HttpScript::kRedirect, "/redirect"},
    {HttpScript::kRedirectChain4, "/chain/4"},
    {HttpScript::kRedirectToHttps, "/to-https"},
    {HttpScript::kWrongStart, "/wrong-start"},
    {HttpScript::kSizeChanges, "/size-changes"},
    {HttpScript::kShortBody, "/short-body"},
    {HttpScript::kTrickle, "/trickle"},
};

void SendText(int socket, const std::string& text) {
  LoopbackHttpServer::SendAll(socket, text.data(), text.size());
}

}  // namespace

// Only the first number matters: "bytes=100-199" gives 100, and the end is ignored, so the scripts
// that honour ranges serve up to the end of the resource. A suffix range such as "bytes=-500" has
// no leading digit and gives -1, as if no range had been asked for.
int64_t ReceivedRequest::RangeStart() const {
  const std::string value = Header("Range");
  if (!StartsWithIgnoreCase(value, "bytes=")) return -1;
  const char* p = value.c_str() + 6;
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return -1;
  int64_t start = 0;
  while (*p >= '0' && *p <= '9') start = start * 10 + (*p++ - '0');
  while (*p == ' ') ++p;
  return *p == '-' ? start : -1;
}

std::string ReceivedRequest::Header(std::string_view name) const {
  for (const std::string& line : headers) {
    // The colon must stand right after the name, so that looking for "Range" does not match a
    // longer header name that merely starts with it.
    if (line.size() > name.size() && line[name.size()] == ':' && StartsWithIgnoreCase(line, name)) {
      return std::string(TrimSpace(std::string_view(line).substr(name.size() + 1)));
    }
  }
  return std::string();
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : LoopbackHttpServer(std::move(handler), -1, "127.0.0.1") {}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, int listener, std::string host)
    : handler_(std::move(handler)), host_(std::move(host)) {
  // A negative listener asks for one made here, with the port chosen by the system; otherwise the
  // socket handed in is used and its port is read back below.
  if (listener < 0) listener = ListenOnLoopback(64, &port_);
  if (listener < 0) return;
  port_ = LocalPort(listener);
  // Without a working wake socket Stop could not end the accept loop, so nothing is started.
  // listener_ stays -1, which is how Listening() reports the failure.
  if (!wake_.Valid() || port_ == 0) {
    CloseSocket(listener);
    return;
  }
  // Set before the thread starts, because AcceptLoop reads listener_ without a lock.
  listener_ = listener;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The acceptor is joined before the connection threads are collected, so no new one can be added
// afterwards. They are joined without holding mutex_, because they need it themselves to record
// requests and would otherwise deadlock. A repeated call returns at once.
void LoopbackHttpServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  wake_.Set();
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections.swap(connections_);
  }
  for (std::thread& t : connections) t.join();
  if (listener_ >= 0) CloseSocket(listener_);
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
  return "http://" + host_ + ":" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> LoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

bool LoopbackHttpServer::WaitForRequests(size_t count, uint32_t ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked under the lock before waiting, so requests that came earlier count
  // too. The result is its value at the end of the wait, false on a timeout.
  return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                           [&] { return requests_.size() >= count; });
}

bool LoopbackHttpServer::WaitForFinished(size_t count, uint32_t ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // finished_ counts from construction on; ClearRequests does not reset it, so count is a running
  // total and not the number since the last clear.
  return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return finished_ >= count; });
}

bool LoopbackHttpServer::SendAll(int socket, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    // A send may take only part of the data, so the loop moves on by the number of bytes accepted
    // and tries again with the rest.
    const int64_t n = SendSome(socket, p, length);
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void LoopbackHttpServer::AcceptLoop() {
  for (;;) {
    if (WaitReadable(listener_, wake_, -1) != WaitResult::kReadable) return;
    int s = AcceptConnection(listener_);
    // A failed accept, for example when the client has already gone, loses only that connection;
    // the loop goes on listening.
    if (s < 0) continue;
    // Stop swaps the vector out under the same lock. Threads that have finished stay in it until
    // then, since each must still be joined.
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace_back([this, s] { ServeConnection(s); });
  }
}

// Reads the head up to its blank line and then the body its Content-Length
// announces; false on a timeout, a close, an oversized head or Stop.
bool LoopbackHttpServer::ReadRequest(int socket, ReceivedRequest& request) {
  // One deadline covers the whole request, so a client sending a byte now and then cannot prolong
  // the wait.
  const auto deadline = DeadlineAfter(kRequestTimeoutMs);
  std::string data;
  size_t headEnd = std::string::npos;
  size_t wanted = 0;
  for (;;) {
    if (headEnd == std::string::npos) {
      headEnd = data.find("\r\n\r\n");
      if (headEnd == std::string::npos && data.size() > kMaxRequestHead) return false;
      if (headEnd != std::string::npos) {
        size_t lineEnd = data.find("\r\n");
        request.line = data.substr(0, lineEnd);
        // headEnd is the CR LF that closes the last header, so the search ends exactly there. For
        // "GET / HTTP/1.1", then "A: b", lineEnd starts at 14, next is 20, and the header is the 4
        // characters from 16. With no headers lineEnd equals headEnd and the loop is skipped.
        while (lineEnd < headEnd) {
          size_t next = data.find("\r\n", lineEnd + 2);
          request.headers.push_back(data.substr(lineEnd + 2, next - lineEnd - 2));
          lineEnd = next;
        }
        const size_t space = request.line.find(' ');
        request.method = request.line.substr(0, space);
        // In "GET /ranges HTTP/1.1" the spaces are at 3 and 11, so the path is the 7 characters
        // from 4. Without a second space the path runs to the end of the line.
        if (space != std::string::npos) {
          request.path =
              request.line.substr(space + 1, request.line.find(' ', space + 1) - space - 1);
        }
        uint64_t length = 0;
        ParseDecimal(request.Header("Content-Length"), kMaxRequestBody, &length);
        wanted = headEnd + 4 + static_cast<size_t>(length);
      }
    }
    // Tested before each read, because the body may arrive together with the head. Bytes beyond
    // the announced length are dropped, as a connection serves one request.
    if (headEnd != std::string::npos && data.size() >= wanted) {
      request.body = data.substr(headEnd + 4, wanted - headEnd - 4);
      return true;
    }
    const uint32_t left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    if (WaitReadable(socket, wake_, static_cast<int>(left)) != WaitResult::kReadable) return false;
    char buffer[4096];
    const int64_t n = ReceiveSome(socket, buffer, sizeof buffer);
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
  }
}

// Reads and discards whatever the client still sends until receiving reports a close or an error.
// When Stop wakes the wait, it returns without counting the connection as finished.
void LoopbackHttpServer::AwaitClientClose(int socket) {
  char scratch[4096];
  for (;;) {
    const WaitResult wait = WaitReadable(socket, wake_, -1);
    if (wait == WaitResult::kWoken) return;
    if (wait != WaitResult::kReadable || ReceiveSome(socket, scratch, sizeof scratch) <= 0) break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ++finished_;
  changed_.notify_all();
}

void LoopbackHttpServer::ServeConnection(int socket) {
  ReceivedRequest request;
  if (ReadRequest(socket, request)) {
    {
      // Recorded before the handler runs, so a test can see the request while its answer is still
      // under way. The lock ends with this block, since a handler may block for long.
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      changed_.notify_all();
    }
    if (handler_(socket, request) == Then::kAwaitClientClose) AwaitClientClose(socket);
  }
  CloseSocket(socket);
}

std::vector<uint8_t> TestHttpServer::PatternContent(size_t n) {
  std::vector<uint8_t> bytes(n);
  // A fixed seed makes the bytes repeatable, and a shorter pattern is the beginning of a longer
  // one. The seed must not be zero: shifts and XORs would then yield zero for ever.
  uint32_t state = 2463534242u;
  for (size_t i = 0; i < n; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<uint8_t>(state);
  }
  return bytes;
}

// server_ may accept connections while this constructor still runs. content_ and the stall state
// are declared before it, so they are ready for Serve by then.
TestHttpServer::TestHttpServer(std::vector<uint8_t> content)
    : content_(std::move(content)), server_([this](int socket, const ReceivedRequest& request) {
        Serve(socket, request);
        return LoopbackHttpServer::Then::kClose;
      }) {}

TestHttpServer::~TestHttpServer() {
  // Must come before Stop, which joins the connection threads: one still waiting in Stall would
  // never end, as the wake socket does not reach it.
  ReleaseStalls();
  server_.Stop();
}

const char* TestHttpServer::PathOf(HttpScript script) {
  for (const ScriptPath& entry : kPaths) {
    if (entry.script == script) return entry.path;
  }
  return "/";
}

std::string TestHttpServer::Url(HttpScript script) const {
  return Url(std::string(PathOf(script)));
}

bool TestHttpServer::WaitForStall(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stalled_ > 0; });
}

void TestHttpServer::ReleaseStalls() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stays set for good, so a stall that begins later passes straight through.
    released_ = true;
  }
  changed_.notify_all();
}

void TestHttpServer::Stall() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++stalled_;
  // WaitForStall and the stalled threads share changed_ with different conditions, hence
  // notify_all: a single notification could go to a waiter whose condition is still false.
  changed_.notify_all();
  changed_.wait(lock, [this] { return released_; });
  --stalled_;
}

// Redirect prefixes are answered first, then the table picks a script. The switch either sends a
// complete answer and returns, or sets the status, headers, start and bodyEnd that the common code
// at the end sends.
void TestHttpServer::Serve(int socket, const ReceivedRequest& request) {
  const std::string& path = request.path;
  const bool head_only = request.method == "HEAD";

  if (path.rfind("/chain/", 0) == 0) {
    // /chain/N redirects to /chain/N-1; /chain/0 to the ranged resource.
    int hops = std::atoi(path.c_str() + 7);
    std::string location =
        hops > 0 ? "/chain/" + std::to_string(hops - 1) : PathOf(HttpScript::kRanges);
    SendText(socket, "HTTP/1.1 302 Found\r\nLocation: " + location +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  if (path.rfind("/to/", 0) == 0) {
    // The rest of the path becomes the Location unchanged: "/to//ranges" redirects to "/ranges".
    SendText(socket, "HTTP/1.1 302 Found\r\nLocation: " + path.substr(4) +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  HttpScript script = HttpScript::kNotFound;
  for (const ScriptPath& entry : kPaths) {
    // The whole path must match, so "/ranges?x" stays kNotFound.
    if (path == entry.path) script = entry.script;
  }

  int64_t total = static_cast<int64_t>(content_.size());
  if (script == HttpScript::kSizeChanges) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The counter is raised after its use: a resource of 2500 bytes is seen as 2500, 1500, 500 and
    // then 0 bytes long. HEAD requests count as well.
    total = std::max<int64_t>(0, total - kSizeChangeStep * sizeChangeRequests_++);
  }
  int64_t start = request.RangeStart();
  bool ranged = start >= 0;
  if (!ranged) start = 0;
  std::string status = ranged ? "206 Partial Content" : "200 OK";
  std::string lengthHeaders;
  std::string contentRange = "Content-Range: bytes " + std::to_string(start) + "-" +
                             std::to_string(total - 1) + "/" + std::to_string(total) + "\r\n";
  // With total 5000 and start 1000 this announces 4000 bytes, and the range above reads
  // 1000-4999/5000. A start past the end would make it negative, but the 416 check below returns
  // before it is sent.
  std::string contentLength = "Content-Length: " + std::to_string(total - start) + "\r\n";
  // An offset into content_, not a count of bytes to send.
  size_t bodyEnd = static_cast<size_t>(total);
  bool stallMid = false;
  bool stallHead = false;
  bool trickle = false;

  switch (script) {
    case HttpScript::kTrickle:
      trickle = true;
      [[fallthrough]];
    case HttpScript::kSizeChanges:
    case HttpScript::kRanges:
    case HttpScript::kStallAfterHead:
    case HttpScript::kStallMidBody:
    case HttpScript::kCloseEarly:
      lengthHeaders = contentLength + (ranged ? contentRange : std::string());
      if (script == HttpScript::kStallAfterHead) stallHead = true;
      if (script == HttpScript::kStallMidBody) stallMid = true;
      if (script == HttpScript::kStallMidBody || script == HttpScript::kCloseEarly) {
        // Half of what was asked for: with start 1000 and total 5000 the body stops at 3000, so
        // 2000 bytes follow a Content-Length of 4000.
        bodyEnd = static_cast<size_t>(start + (total - start) / 2);
      }
      break;
    case HttpScript::kLengthOnly:
      lengthHeaders = contentLength;
      break;
    case HttpScript::kWrongStart:
      status = "206 Partial Content";
      // The body must agree with the Content-Range sent here, not with the range requested.
      start = 0;
      lengthHeaders = "Content-Length: " + std::to_string(total) + "\r\nContent-Range: bytes 0-" +
                      std::to_string(total - 1) + "/" + std::to_string(total) + "\r\n";
      break;
    case HttpScript::kShortBody:
      lengthHeaders = contentRange;
      bodyEnd = static_cast<size_t>(start + (total - start) / 2);
      break;
    case HttpScript::kRangeTotalOnly:
      lengthHeaders = contentRange;
      break;
    case HttpScript::kRangeStarOnly:
      lengthHeaders = "Content-Range: bytes " + std::to_string(start) + "-" +
                      std::to_string(total - 1) + "/*\r\n";
      break;
    case HttpScript::kNoLength:
      break;
    case HttpScript::kNotFound: {
      std::string body = "no such item";
      SendText(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n" + (head_only ? "" : body));
      return;
    }
    case HttpScript::kNotSatisfiable:
      SendText(socket, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                           std::to_string(total) +
                           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    case HttpScript::kUnavailable:
      status = "503 Service Unavailable";
      start = 0;
      lengthHeaders = "Content-Length: " + std::to_string(total) + "\r\n";
      break;
    case HttpScript::kIgnoresRange:
      status = "200 OK";
      start = 0;
      lengthHeaders = "Content-Length: " + std::to_string(total) + "\r\n";
      break;
    case HttpScript::kRedirect:
      SendText(socket, std::string("HTTP/1.1 302 Found\r\nLocation: ") +
                           PathOf(HttpScript::kRanges) +
                           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    case HttpScript::kRedirectToHttps:
      SendText(socket, "HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:" +
                           std::to_string(Port()) + PathOf(HttpScript::kRanges) +
                           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    case HttpScript::kRedirectChain4:
      break;  // served by the /chain/ prefix above
  }
  // The three scripts left out have set start to 0 themselves, so they could match only for an
  // empty resource, and there they still give their own status.
  if (ranged && start >= total && script != HttpScript::kUnavailable &&
      script != HttpScript::kIgnoresRange && script != HttpScript::kWrongStart) {
    SendText(socket, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                         std::to_string(total) +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  SendText(socket, "HTTP/1.1 " + status + "\r\n" + lengthHeaders + "Connection: close\r\n\r\n");
  if (stallHead) Stall();
  // A HEAD request gets the headers alone, so kStallMidBody does not stall for it. After a stalled
  // head is released, no body follows either.
  if (head_only || stallHead) return;
  for (size_t at = static_cast<size_t>(start); at < bodyEnd;) {
    // When trickling, 2500 bytes go out as 1024, 1024 and 452, with a pause between pieces but
    // none after the last.
    const size_t piece = trickle ? std::min(kTricklePiece, bodyEnd - at) : bodyEnd - at;
    if (!LoopbackHttpServer::SendAll(socket, content_.data() + at, piece)) return;
    at += piece;
    if (trickle && at < bodyEnd) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kTricklePauseMs));
    }
  }
  // Half the body is out by now; the connection stays open until the release, and ServeConnection
  // then closes it.
  if (stallMid) Stall();
}

}  // namespace lumenhall

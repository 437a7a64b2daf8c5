// A remote byte stream as a media server may serve it (the size told or not, ranges honoured
// or ignored, the body cut short, the size changing, a 206 from the wrong byte, a
// redirection, ...) and a loopback server that serves it that way, request after request.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_http_server.h"

namespace lumenhall {

// Which headers tell the size and delimit the body.
enum class SizeHeads {
  kSized,           // 206: Content-Length and "bytes a-b/N"; 200: Content-Length
  kRangeTotalOnly,  // 206: "bytes a-b/N", the body ends with the connection; 200: Content-Length
  kRangeOpenWithLength,  // 206: Content-Length and "bytes a-b/*"; 200: neither
  kRangeOpen,            // 206: "bytes a-b/*" alone; 200: neither
  kNone,                 // neither header, on 206 and 200: the body ends with the connection
  kChunked,              // 206: "bytes a-b/*", chunked; 200: chunked
};

struct RemoteResource {
  int64_t size = 0;
  SizeHeads heads = SizeHeads::kSized;
  bool honoursRanges = true;     // 206 from the asked byte, else 200 from byte 0
  int64_t cutAt = -1;            // every body ends (the connection closes) at this offset
  int64_t pieceLimit = -1;       // a 206 holds at most this many bytes ("bytes a-b/N", b < N - 1)
  int64_t shrinkPerRequest = 0;  // each request finds the resource this much shorter
  int64_t wrongStart = 0;        // a 206 for a start s > 0 says and sends bytes from s + this
                                 // (within the resource)
  bool redirects = false;        // the URL answers 302 to the resource's own path first
  bool refusesHead = false;      // HEAD gets 405
  bool encoded = false;          // "Content-Encoding: gzip" on the bytes as they are

  // size bytes served with those heads, nothing else amiss.
  static RemoteResource Served(int64_t size, SizeHeads heads) {
    RemoteResource r;
    r.size = size;
    r.heads = heads;
    return r;
  }
  // A copy that change (a function of a RemoteResource&) makes go amiss.
  template <typename Change>
  RemoteResource With(Change change) const {
    RemoteResource r = *this;
    change(r);
    return r;
  }

  // Whether an answer tells the size (the total of Content-Range, or Content-Length).
  bool TellsSize() const {
    return heads == SizeHeads::kSized || heads == SizeHeads::kRangeTotalOnly;
  }
  std::string Describe() const;
};

// Serves one RemoteResource on loopback. Thread-safe; destruction joins every thread.
class RemoteResourceServer {
 public:
  explicit RemoteResourceServer(const RemoteResource& resource);
  // Serves on a listening socket made elsewhere, whose URLs name host (LoopbackHttpServer).
  RemoteResourceServer(const RemoteResource& resource, int listener, const std::string& host);
  RemoteResourceServer(const RemoteResourceServer&) = delete;
  RemoteResourceServer& operator=(const RemoteResourceServer&) = delete;

  bool Listening() const { return server_.Listening(); }
  // The item's URL, through the redirection where the resource redirects.
  std::string Url() const;
  std::vector<ReceivedRequest> Requests() const { return server_.Requests(); }
  // The resource as the next request finds it (shorter after each, where it shrinks).
  RemoteResource Now() const;

  static uint8_t ByteAt(int64_t offset);

 private:
  void Serve(int socket, const ReceivedRequest& request);

  const RemoteResource resource_;
  std::atomic<int64_t> requests_{0};  // content requests so far (GET and HEAD)
  LoopbackHttpServer server_;         // last: its threads end before the members above
};

}  // namespace lumenhall

/*
 * Serves one described resource over HTTP/1.1, with the size headers, range handling and faults
 * that its RemoteResource asks for. Serve answers redirects, unknown paths and refused HEADs
 * first, then numbers the request, settles the range and headers, and leaves the body to SendBody.
 * Content is computed from the offset, so a client's bytes can be checked without a stored copy.
 * Every answer closes the connection, which is what ends a body sent without a length. The request
 * count is shared by Serve and Now and decides how far the resource has shrunk.
 */
#include "tests/streams/remote_resource.h"

#include <algorithm>
#include <cstdio>

namespace lumenhall {
namespace {

constexpr char kItemPath[] = "/item";
constexpr char kRedirectPath[] = "/redirect";
// Also the largest chunk of a chunked body.
constexpr int64_t kSendPiece = 65536;

const char* HeadsName(SizeHeads heads) {
  switch (heads) {
    case SizeHeads::kSized:
      return "sized";
    case SizeHeads::kRangeTotalOnly:
      return "range total only";
    case SizeHeads::kRangeOpenWithLength:
      return "range open with length";
    case SizeHeads::kRangeOpen:
      return "range open";
    case SizeHeads::kNone:
      return "no size headers";
    case SizeHeads::kChunked:
      return "chunked";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

bool SendText(int socket, const std::string& text) {
  return LoopbackHttpServer::SendAll(socket, text.data(), text.size());
}

// Sends the resource's bytes [from, to), in chunks when chunked; a body that ends before its
// end (cut) gets no last chunk.
void SendBody(int socket, int64_t from, int64_t to, bool chunked, bool complete) {
  std::vector<uint8_t> piece(static_cast<size_t>(kSendPiece));
  // An empty span skips the loop; a complete chunked body then consists of the last chunk alone.
  for (int64_t at = from; at < to;) {
    const int64_t n = std::min(kSendPiece, to - at);
    for (int64_t i = 0; i < n; ++i)
      piece[static_cast<size_t>(i)] = RemoteResourceServer::ByteAt(at + i);
    if (chunked) {
      char size[32];
      // Chunk sizes are hexadecimal: a full piece of 65536 bytes is announced as "10000".
      std::snprintf(size, sizeof size, "%llx\r\n", static_cast<unsigned long long>(n));
      if (!SendText(socket, size)) return;
    }
    if (!LoopbackHttpServer::SendAll(socket, piece.data(), static_cast<size_t>(n))) return;
    if (chunked && !SendText(socket, "\r\n")) return;
    at += n;
  }
  // The missing zero-size chunk is how a client can tell a cut chunked body from a finished one.
  if (chunked && complete) SendText(socket, "0\r\n\r\n");
}

}  // namespace

// Names only what departs from the defaults: 100 bytes, kSized, cutAt 40 gives "100 bytes, sized,
// cut at 40".
std::string RemoteResource::Describe() const {
  std::string text = std::to_string(size) + " bytes, " + HeadsName(heads);
  if (!honoursRanges) text += ", ranges ignored";
  if (cutAt >= 0) text += ", cut at " + std::to_string(cutAt);
  if (pieceLimit > 0) text += ", pieces of " + std::to_string(pieceLimit);
  if (shrinkPerRequest != 0)
    text += ", " + std::to_string(shrinkPerRequest) + " shorter each request";
  if (wrongStart != 0) text += ", 206 from " + std::to_string(wrongStart) + " off";
  if (redirects) text += ", redirected";
  if (refusesHead) text += ", HEAD refused";
  if (encoded) text += ", gzip";
  return text;
}

// Mixes the offset in unsigned arithmetic, where overflow wraps, and keeps the low byte. The
// result depends on nothing but the offset, so data sent from a wrong position shows up as wrong
// bytes.
uint8_t RemoteResourceServer::ByteAt(int64_t offset) {
  uint64_t x = static_cast<uint64_t>(offset) + 0x9e3779b97f4a7c15u;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return static_cast<uint8_t>(x ^ (x >> 31));
}

RemoteResourceServer::RemoteResourceServer(const RemoteResource& resource)
    : RemoteResourceServer(resource, -1, "127.0.0.1") {}

// The handler uses resource_ and requests_ through this, so both must be initialized before
// server_ can call it; their order in the class ensures that.
RemoteResourceServer::RemoteResourceServer(const RemoteResource& resource, int listener,
                                           const std::string& host)
    : resource_(resource),
      server_(
          [this](int socket, const ReceivedRequest& request) {
            Serve(socket, request);
            return LoopbackHttpServer::Then::kClose;
          },
          listener, host) {}

RemoteResource RemoteResourceServer::Now() const {
  RemoteResource now = resource_;
  // Must stay the same formula as in Serve. With size 1000 and shrinkPerRequest 300, successive
  // requests find 1000, 700, 400, 100 and then 0 bytes.
  now.size = std::max<int64_t>(0, resource_.size - resource_.shrinkPerRequest * requests_.load());
  return now;
}

std::string RemoteResourceServer::Url() const {
  return server_.Url(resource_.redirects ? kRedirectPath : kItemPath);
}

void RemoteResourceServer::Serve(int socket, const ReceivedRequest& request) {
  const RemoteResource& r = resource_;
  // Answered before the count, so following the redirect does not shrink the resource. Location is
  // a bare path, which the client resolves against the URL it asked for.
  if (request.path == kRedirectPath) {
    SendText(socket, std::string("HTTP/1.1 302 Found\r\nLocation: ") + kItemPath +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  if (request.path != kItemPath) {
    SendText(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  const bool head = request.method == "HEAD";
  if (head && r.refusesHead) {
    SendText(socket,
             "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  // fetch_add returns the old value: the first request is number 0 and finds the full size, and
  // requests served at once still get different numbers.
  const int64_t number = requests_.fetch_add(1);
  const int64_t total = std::max<int64_t>(0, r.size - r.shrinkPerRequest * number);
  const std::string encoding = r.encoded ? "Content-Encoding: gzip\r\n" : "";
  // Only the start of the range is used; an end that the client names does not shorten the answer.
  const int64_t asked = request.RangeStart();
  const bool chunked = r.heads == SizeHeads::kChunked;
  int64_t first = 0;
  int64_t end = total;
  std::string heads;
  if (asked >= 0 && r.honoursRanges) {
    // An empty resource ends here even for a range from 0. Past this point total is at least 1,
    // which the clamp to total - 1 below relies on.
    if (asked >= total) {
      SendText(socket, "HTTP/1.1 416 Range Not Satisfiable\r\n" +
                           std::string(r.TellsSize() ? "Content-Range: bytes */" +
                                                           std::to_string(total) + "\r\n"
                                                     : "") +
                           "Content-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    // The wrong start stays within the resource: its 206 is content, from the wrong byte.
    first = asked > 0 ? std::clamp<int64_t>(asked + r.wrongStart, 0, total - 1) : 0;
    if (r.pieceLimit > 0) end = std::min(end, first + r.pieceLimit);
    // The last byte in Content-Range is inclusive. From 100 with pieceLimit 50 and total 1000, end
    // is 150, the span reads "bytes 100-149/" and the length is 50.
    const std::string span = "bytes " + std::to_string(first) + "-" + std::to_string(end - 1) + "/";
    const std::string length = "Content-Length: " + std::to_string(end - first) + "\r\n";
    switch (r.heads) {
      case SizeHeads::kSized:
        heads = length + "Content-Range: " + span + std::to_string(total) + "\r\n";
        break;
      case SizeHeads::kRangeTotalOnly:
        heads = "Content-Range: " + span + std::to_string(total) + "\r\n";
        break;
      case SizeHeads::kRangeOpenWithLength:
        heads = length + "Content-Range: " + span + "*\r\n";
        break;
      case SizeHeads::kRangeOpen:
        heads = "Content-Range: " + span + "*\r\n";
        break;
      case SizeHeads::kNone:
        break;
      case SizeHeads::kChunked:
        heads = "Content-Range: " + span + "*\r\nTransfer-Encoding: chunked\r\n";
        break;
    }
    heads = "HTTP/1.1 206 Partial Content\r\n" + heads;
  } else {
    if (r.TellsSize()) heads = "Content-Length: " + std::to_string(total) + "\r\n";
    // Never replaces a Content-Length, since TellsSize is false for kChunked.
    if (chunked) heads = "Transfer-Encoding: chunked\r\n";
    heads = "HTTP/1.1 200 OK\r\n" + heads;
  }
  // HEAD gets the same headers as a GET, then stops before the body.
  if (!SendText(socket, heads + encoding + "Connection: close\r\n\r\n") || head) return;
  // The headers above were built from end, not stop, so a told length exposes the cut. With total
  // 1000 and cutAt 400, a body from 0 stops after 400 bytes, while one from 600 has stop raised to
  // 600 and sends none.
  const int64_t stop = r.cutAt >= 0 ? std::min(end, std::max(r.cutAt, first)) : end;
  SendBody(socket, first, stop, chunked, stop == end);
}

}  // namespace lumenhall

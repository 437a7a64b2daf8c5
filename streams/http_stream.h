// One resource on an HTTP server as a byte stream, read with open-ended
// ranged GET requests from the current position.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "lumenhall/host.h"
#include "platform/http/http_client.h"
#include "streams/abortable_stream.h"

namespace lumenhall {

// Every request carries "Accept: */*", "User-Agent: Tavo Vireland" and
// "Range: bytes= N-" (a space after the equals sign) for the position N; a
// request that follows one answered to its end (a HEAD) goes over the same
// connection where the server keeps it open. Redirections are followed up to
// 3 times, to http on the same host and port only. The size comes from the
// first accepted response that tells it (the total of Content-Range, else
// Content-Length, else -1). A Seek that needs the size before any answer told it sends the GET
// from where reading goes on (the target; for a move from the end, the
// position) and keeps it open for the Read there: opening, asking the size
// and reading cost one request. Where that answer does not tell the size, is
// not content (a 416 past the end), or an earlier answer left the size open,
// Seek asks with HEAD; when that answer leaves it open too ("bytes 0-99/*"),
// Seek reports NotSupported, as for a size never told, so that the layers
// above read the stream on. A Seek leaves the open request alone; the next
// Read closes it when it would read elsewhere.
//
// Only 200 and 206 carry content, and only answers that agree with what the
// stream knows: a 206 must begin at the position, a total must equal the size
// learnt before, and a body must not end before the size. Anything else fails
// the request; every failure is traced as "URL: cause", one line each.
//
// Threads: Read (the read-ahead's producer, or its reader while the producer
// stands idle) and Seek (the seeking thread) hold lock_ for their whole run and drive the transfer themselves; libcurl writes
// the body straight into the caller's buffer. AbortTransfers and LastError
// may come from any thread. The destroying thread must be the only user left.
//
// Every Read delivers the bytes at the position: a request that fails, or
// whose body read fails, is closed, and the next Read asks again from the
// position; a 200 answer to a request from position N > 0 has its first N
// bytes skipped. A Read during which no body byte arrives for the step time
// fails, and the stream then fails every later Read at once. A slow server
// that keeps sending is waited for.
class HttpStream : public ByteStream, public AbortableStream {
 public:
  static constexpr uint32_t kTransferStepMs = 5000;

  // stepMs bounds the silence within a body read and the wait for a response
  // head; tests shorten it.
  explicit HttpStream(const char16_t* url, uint32_t stepMs = kTransferStepMs);
  HttpStream(const HttpStream&) = delete;
  HttpStream& operator=(const HttpStream&) = delete;
  ~HttpStream();
  LUMENHALL_HOST_DESTRUCTOR(HttpStream)

  int64_t Read(uint8_t* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int32_t origin) override;
  int32_t LastError() override { return error_.load(); }
  void AbortTransfers() override;

 private:
  // Sends one request from the position and reads its head; false when it
  // could not be sent or its status is not accepted (the request may stay
  // open: callers close it).
  bool Open(const char* verb);
  // Learns the size for a Seek: the GET from at, kept open when its answer
  // tells it, else a HEAD. False (traced) when no answer told anything.
  bool ProbeSize(int64_t at);
  // Whether an accepted answer from start agrees with what is known; learns
  // the size from it when none is known yet.
  bool Agrees(int32_t status, int64_t start);
  void CloseRequest() { client_.Close(); }
  // Traces a failure of this stream, unless it comes from an abort.
  void TraceFailure(const std::string& cause);
  // Body bytes into buffer: count unless the body ends first (0 at its end),
  // or -1 (traced) when the body read failed or fell silent.
  int64_t ReadBody(uint8_t* buffer, int64_t count);
  // Fails a Read whose body ended at offset although the size is larger.
  bool EndedEarly(int64_t offset);

  const std::string url_;  // UTF-8, as requested and traced
  const uint32_t stepMs_;
  // Guarded by lock_. Every request asks for the range from the position, so
  // no separate record of a pending range is needed.
  int64_t contentLength_ = 0;  // 0 not known yet, -1 unknowable
  bool sizeOpen_ = false;      // the last answer left the size open ("bytes 0-99/*")
  int64_t position_ = 0;
  int64_t skip_ = 0;  // bytes of a 200 answer that lie before the position
  int64_t openAt_ = 0;  // the position that the open request's next body byte is for
  bool quiet_ = false;  // a size probe by GET: an unfit answer is not traced
  bool silenced_ = false;  // a body fell silent: every later Read fails
  HttpClient client_;
  std::atomic<int32_t> error_{kStreamNone};

  std::mutex lock_;
};

}  // namespace lumenhall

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
#include "streams/content_settings.h"

namespace lumenhall {

// Every request carries "Accept: */*", "Accept-Encoding: identity", "User-Agent: Tavo
// Vireland" and "Range: bytes= N-" (a space after the equals sign) for the position N; a
// request that follows one answered to its end goes over the same connection where the server
// keeps it open. Redirections are followed up to 3 times, to http on the same host and port
// only.
//
// The size is the item's listed size when there is one, else what the first answer that tells
// it says (the total of Content-Range, else Content-Length), else unknown. A Seek from the end
// before any answer told it sends the GET from the position and keeps it open for the Read
// there; where that answer leaves the size open, a HEAD asks for it. A server that refuses
// HEAD is read all the same: its size stays unknown.
//
// Seek: an unknown origin keeps the position (NotSupported). Every other Seek either moves to
// its target or fails with -1 and leaves the position as it was: EndOfData for a target below
// 0 or past a known end, NotSupported for a move from the end of a size that stays unknown.
// With the size known a Seek asks nothing; without it the server must show that the target
// lies within the content: a GET from there (kept for the Read there) that it answers with
// content from that byte (a 206 from it, or a 200 read through to it), or a 416 whose size
// puts the end there.
//
// Only 200 and 206 carry content, and only answers that agree with what the stream knows: a
// 206 starts at the position, a told size equals the size known before (the listed one
// included), the content is not encoded (no Content-Encoding but identity, no
// Transfer-Encoding but chunked), and a body ends where it said (its Content-Range's last
// byte, its Content-Length) and not before the size. A body that ends at its announced last
// byte before the end of the content is followed by a request for the rest (servers that
// answer a range in pieces). A body without an announced end must end at the size; past it,
// or past settings.unsizedLimit when the size is unknown, it fails. Every failure is traced
// as "URL: cause", one line each.
//
// Every Read delivers the bytes at the position. A Read during which the body fails or ends
// early delivers the bytes that came before, and the next Read fails; a Read that got none
// fails at once. The Read after a failure asks again from the position. A Read during which
// no body byte arrives for the step time fails, and so does every later Read. A slow server
// that keeps sending is waited for.
//
// Threads: Read (the read-ahead's producer, or its reader while the producer stands idle) and
// Seek (the seeking thread) hold lock_ for their whole run and drive the transfer themselves;
// libcurl writes the body straight into the caller's buffer. AbortTransfers and LastError may
// come from any thread. The destroying thread must be the only user left.
class HttpStream : public ByteStream, public AbortableStream {
 public:
  static constexpr uint32_t kTransferStepMs = ContentSettings::kTransferStepMs;

  explicit HttpStream(const char16_t* url, const ContentSettings& settings = ContentSettings());
  HttpStream(const HttpStream&) = delete;
  HttpStream& operator=(const HttpStream&) = delete;
  ~HttpStream();
  LUMENHALL_HOST_DESTRUCTOR(HttpStream)

  int64_t Read(uint8_t* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int32_t origin) override;
  int32_t LastError() override { return error_.load(); }
  void AbortTransfers() override;

 private:
  // The size before any answer told it, and the size no answer will tell.
  static constexpr int64_t kUnasked = -2;
  static constexpr int64_t kUnknown = -1;

  enum class Answer {
    kContent,  // the request stands open, its next body byte the byte at its start
    kPastEnd,  // 416, or content that ends before the start: nothing there
    kFailed,   // no answer, another status, or one that disagrees with what is known (traced)
  };

  // One request with the range from at; for a GET, content is read through to at when the
  // server sent it from its first byte. The request stays open only for kContent. A HEAD
  // only teaches the size, and its refusal is no failure.
  Answer OpenAt(const char* verb, int64_t at);
  // Whether the accepted head of an answer to a request from at agrees with what is known;
  // learns the size and where the body ends. Traces why not.
  bool Judge(int32_t status, int64_t at);
  // Reads and drops the bytes of a 200 answer before at.
  Answer SkipTo(int64_t at);
  // The size for a Seek from the end: the GET from the position (kept open when it tells
  // it), else a HEAD; false (error_ set) when the GET got no usable answer.
  bool LearnSize();
  // Whether target lies within content of a size not known (yet): the server answers a GET
  // from there with content, which stays open for the Read there. Sets error_ when not.
  bool Reaches(int64_t target);
  // The offset where the open request's body must end (its announced end, else the size,
  // else the limit for content of unknown size).
  int64_t ExpectedEnd() const;
  // Body bytes into buffer, or -1 (traced) when the body read failed or fell silent.
  int64_t ReadBody(uint8_t* buffer, int64_t count);
  // The cause of a body that ended at offset, or empty when it may end there.
  std::string EarlyEnd(int64_t offset) const;
  void CloseRequest() { client_.Close(); }
  // Traces a failure of this stream, unless it comes from an abort.
  void TraceFailure(const std::string& cause);

  const std::string url_;  // UTF-8, as requested and traced
  const uint32_t stepMs_;
  const int64_t listedSize_;  // 0 or less: none
  const int64_t unsizedLimit_;
  // Guarded by lock_. Every request asks for the range from its start, so no separate record
  // of a pending range is needed.
  int64_t size_;
  int64_t position_ = 0;
  int64_t openAt_ = 0;     // the position that the open request's next body byte is for
  int64_t bodyEnd_ = -1;   // where the open request's body says it ends; -1 when it says not
  int64_t endSeen_ = -1;   // where an answer showed that the content ends; -1 nowhere yet
  bool failNext_ = false;  // a Read delivered the bytes before a failure: the next one fails
  bool silenced_ = false;  // a body fell silent: every later Read fails
  HttpClient client_;
  std::atomic<int32_t> error_{kStreamNone};

  std::mutex lock_;
};

}  // namespace lumenhall

// One resource on an HTTP server as a byte stream, read with open-ended
// ranged GET requests from the current position.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "lumenhall/host.h"
#include "platform/auto_reset_event.h"
#include "platform/http/http_client.h"
#include "platform/joined_thread.h"
#include "streams/abortable_stream.h"

namespace lumenhall {

// Every request carries "Accept: */*", "User-Agent: Tavo Vireland" and
// "Range: bytes= N-" (a space after the equals sign) for the position N, and
// gets a connection of its own; redirections are followed up to 3 times, to
// http on the same host and port only. The size comes from the first accepted
// response that tells it (the total of Content-Range, else Content-Length,
// else -1). Seek sends HEAD when the size is not known yet; when that answer
// leaves it open too ("bytes 0-99/*"), Seek reports NotSupported, as for a
// size never told, so that the layers above read the stream on.
//
// Only 200 and 206 carry content, and only answers that agree with what the
// stream knows: a 206 must begin at the position, a total must equal the size
// learnt before, and a body must not end before the size. Anything else fails
// the request; every failure is traced as "URL: cause", one line each.
//
// Threads: Read (the read-ahead producer) and Seek (the seeking thread) hold
// lock_ for their whole run; the reader thread only moves body bytes, handed
// the transfer slot by go_ and handing it back by done_, so one side at a time
// touches the slot and client_. AbortTransfers and LastError may come from any
// thread. The destroying thread must be the only user left.
//
// Every Read delivers the bytes at the position: a request that fails, or
// whose body read fails, is closed, and the next Read asks again from the
// position; a 200 answer to a request from position N > 0 has its first N
// bytes skipped. A transfer step during which no body byte arrives for the
// step time aborts the request and ends the reader; the stream then fails
// every later Read at once. A slow server that keeps sending is waited for.
// Body bytes that have arrived already are taken without a hand-over to the
// reader.
class HttpStream : public ByteStream, public AbortableStream {
 public:
  static constexpr uint32_t kTransferStepMs = 5000;

  // stepMs bounds the silence within one body transfer step, the wait after
  // aborting it, and the wait for a response head; tests shorten it.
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
  // Whether an accepted answer from start agrees with what is known; learns
  // the size from it when none is known yet.
  bool Agrees(int32_t status, int64_t start);
  void CloseRequest() { client_.Close(); }
  // Traces a failure of this stream, unless it comes from an abort.
  void TraceFailure(const std::string& cause);
  // One step of the body: the bytes that have arrived already, or else one
  // hand-over to the reader. Bytes moved (0 at the end of the body), or -1
  // (traced) when the body read failed or fell silent.
  int64_t TransferStep(uint8_t* buffer, int32_t count);
  // Fails a Read whose body ended at offset although the size is larger.
  bool EndedEarly(int64_t offset);
  void ReaderLoop();
  // Waits until count reaches value: spins a moment (the other side usually
  // answers within microseconds while streaming), then sleeps on event. False
  // when ms ran out first.
  static bool AwaitCount(const std::atomic<uint64_t>& count, uint64_t value, AutoResetEvent& event,
                         uint32_t ms);

  const std::string url_;  // UTF-8, as requested and traced
  const uint32_t stepMs_;
  // Guarded by lock_. Every request asks for the range from the position, so
  // no separate record of a pending range is needed.
  int64_t contentLength_ = 0;  // 0 not known yet, -1 unknowable
  bool sizeOpen_ = false;      // the last answer left the size open ("bytes 0-99/*")
  int64_t position_ = 0;
  int64_t skip_ = 0;  // bytes of a 200 answer that lie before the position
  HttpClient client_;
  std::atomic<int32_t> error_{kStreamNone};

  // The hand-over: Read counts a step up in goCount_ and signals go_; the
  // reader answers by raising doneCount_ to it and signalling done_. The
  // counts are the truth, the events only wake a side that stopped spinning.
  AutoResetEvent go_;
  AutoResetEvent done_;
  std::atomic<uint64_t> goCount_{0};
  std::atomic<uint64_t> doneCount_{0};
  std::atomic<bool> running_{true};
  // The transfer slot: written by Read before go_, by the reader before done_.
  uint8_t* slotBuffer_ = nullptr;
  int32_t slotCount_ = 0;
  int64_t transferred_ = 0;
  bool transferFailed_ = false;

  std::mutex lock_;
  JoinedThread reader_;
};

}  // namespace lumenhall

// Reads an inner stream ahead of the caller, on a producer thread of its own,
// into a ring buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "lumenhall/host.h"
#include "platform/auto_reset_event.h"
#include "platform/joined_thread.h"
#include "streams/owned_stream.h"

namespace lumenhall {

// Nothing is read ahead until a Read asks for bytes, after the start and after
// every Seek, so that opening and seeking send nothing that a jump elsewhere
// would throw away. The Read that finds the ring empty reads a piece itself
// (at least kDirectPieceBytes, without a hand-over), and the second time it
// does so since the start or the last Seek, it sets the producer going (it
// is started then), so that a seek followed by one short read costs no
// thread. The producer reads on in pieces that grow from kFirstPieceBytes to
// kMaxPieceBytes, so that a stream costs few hand-overs; each piece is handed
// over whole.
//
// Threads: one consumer thread at a time calls Read and Seek; the producer
// thread is the only caller of the inner Read, and Seek calls the inner Seek
// only while the producer stands parked (halted_ set and parked_ confirmed),
// or not at all; while wanted_ is clear, the producer stands idle and the
// consumer thread reads and seeks the inner stream itself. The ring holds fill_ bytes from readIndex_ (owned by the
// consumer) to writeIndex_ (owned by the producer); fill_, halted_, parked_,
// wanted_, stop_ and the codes are atomics read by both sides. lock_ guards
// fill_ together with deliveredPosition_ where both change; it is never held
// while calling out or waiting. pieceBytes_ belongs to the producer, and to
// Seek while the producer stands parked.
//
// Every wait is bounded (4000 ms; 20000 ms for the pause acknowledgement of a
// Seek). Destruction aborts the inner stream's transfer in progress and joins
// the producer; no thread is ever left running.
class ReadAheadStream : public ByteStream {
 public:
  static constexpr int32_t kMinimumCapacity = 32768;
  static constexpr int32_t kFirstPieceBytes = 32768;
  static constexpr int32_t kDirectPieceBytes = 131072;
  static constexpr int32_t kMaxPieceBytes = 1048576;
  static constexpr uint32_t kWaitMs = 4000;
  static constexpr uint32_t kPauseAckMs = 20000;

  // inner may be null: every call then fails with NotOpen. The ring holds
  // requestedSize bytes, at least kMinimumCapacity. pauseAckMs bounds the
  // wait of a Seek for the producer to pause; tests shorten it. url names the
  // content in the trace line of a failed Seek.
  ReadAheadStream(OwnedStream inner, int32_t requestedSize,
                  uint32_t pauseAckMs = kPauseAckMs, std::string url = std::string());
  ReadAheadStream(const ReadAheadStream&) = delete;
  ReadAheadStream& operator=(const ReadAheadStream&) = delete;
  ~ReadAheadStream();
  LUMENHALL_HOST_DESTRUCTOR(ReadAheadStream)

  int64_t Read(uint8_t* buffer, int64_t count) override;
  // Offset 0 from the current position, or the delivered position from the
  // start, changes nothing; a target before the start fails with EndOfData
  // and changes nothing; anything else pauses the producer, seeks the inner
  // stream and starts over from there. When the inner Seek fails, fails with
  // its code and leaves ring and position as they were; when the producer
  // does not acknowledge the pause in time, fails with Failed, the same way.
  int64_t Seek(int64_t offset, int32_t origin) override;
  int32_t LastError() override { return error_.load(); }

  int32_t Capacity() const { return capacity_; }
  // Whether the producer thread was started; until it is, only the consumer's own Reads
  // read the inner stream. For the consumer's thread.
  bool ProducerStarted() const { return producer_.Running(); }
  ByteStream* Inner() const { return inner_.get(); }

 private:
  void Produce();
  // One piece of at most limit bytes from the inner stream into the ring; an
  // end or a failure halts the producer with endCode_. Called by the producer,
  // or by the consumer while the producer stands idle.
  void ReadPiece(int32_t limit);
  // A piece for count bytes read on the consumer thread while the producer
  // stands idle; the second since the start or the last Seek sets it going.
  void ReadDirectly(int64_t count);
  // The inner Seek, and on success an empty ring at its position; the
  // producer stands idle or parked.
  int64_t SeekInner(int64_t offset, int32_t origin, int64_t delivered);

  std::atomic<int32_t> error_{kStreamNone};
  std::atomic<int32_t> endCode_{kStreamNone};  // inner LastError when the producer halted itself
  const OwnedStream inner_;
  AutoResetEvent data_;         // producer added bytes
  AutoResetEvent space_{true};  // consumer took bytes, or wake the producer
  AutoResetEvent paused_;       // producer parked
  AutoResetEvent resume_;       // a parked producer may go on
  std::atomic<bool> stop_{false};
  std::atomic<bool> halted_{false};
  std::atomic<bool> parked_{false};  // producer waits for resume and touches nothing
  std::atomic<bool> wanted_{false};  // the producer may read; cleared by every Seek
  bool readDirectly_ = false;         // consumer's: a piece was read directly since the last Seek
  int32_t pieceBytes_ = kFirstPieceBytes;
  const uint32_t pauseAckMs_;
  const std::string url_;
  const int32_t capacity_;
  std::unique_ptr<uint8_t[]> ring_;
  std::atomic<int32_t> fill_{0};
  int32_t readIndex_ = 0;
  int32_t writeIndex_ = 0;
  int64_t deliveredPosition_ = 0;  // guarded by lock_
  std::mutex lock_;
  JoinedThread producer_;
};

}  // namespace lumenhall

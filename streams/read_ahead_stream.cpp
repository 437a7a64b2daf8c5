#include "streams/read_ahead_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/trace.h"
#include "platform/wait_time.h"
#include "streams/abortable_stream.h"
#include "streams/spin_wait.h"

namespace lumenhall {

ReadAheadStream::ReadAheadStream(OwnedStream inner, int32_t requestedSize,
                                 uint32_t pauseAckMs, std::string url)
    : inner_(std::move(inner)),
      pauseAckMs_(pauseAckMs),
      url_(std::move(url)),
      capacity_(std::max(requestedSize, kMinimumCapacity)) {
  if (inner_ == nullptr) {
    error_ = kStreamNotOpen;
    return;
  }
  error_ = inner_->LastError();
  ring_.reset(new uint8_t[capacity_]);
}

ReadAheadStream::~ReadAheadStream() {
  stop_.store(true);
  space_.Set();
  data_.Set();
  resume_.Set();
  // The producer may be inside an inner Read that waits for a stalled server:
  // cut it short, so that it sees stop_ within its bounded waits.
  AbortStream(inner_.get());
  producer_.Join();
}

void ReadAheadStream::Produce() {
  while (!stop_.load()) {
    if (!halted_.load()) {
      while (!stop_.load() && !halted_.load() && (!wanted_.load() || fill_.load() >= capacity_)) {
        space_.Wait(kWaitMs);
      }
      if (!stop_.load() && !halted_.load() && fill_.load() < capacity_) {
        ReadPiece(pieceBytes_);
        pieceBytes_ = std::min(2 * pieceBytes_, kMaxPieceBytes);
      }
      continue;
    }
    if (stop_.load()) break;
    // Parked: from here until parked_ is cleared, Seek may reset the ring and
    // position the inner stream.
    parked_.store(true);
    paused_.Set();
    // A Seek usually resumes within microseconds.
    SpinBriefly([this] { return stop_.load() || !halted_.load(); });
    // Only a cleared halted_ ends the pause: a Set of resume_ left over from
    // an earlier pause that ended while spinning must not end this one while
    // a Seek works on the inner stream.
    while (!stop_.load() && halted_.load()) resume_.Wait(kWaitMs);
    // Cleared before halted_ is looked at again, so that a Seek that still
    // saw parked_ set has set halted_ in time to keep the producer parked.
    parked_.store(false);
  }
}

void ReadAheadStream::ReadPiece(int32_t limit) {
  const int32_t n = std::min({capacity_ - fill_.load(), limit, capacity_ - writeIndex_});
  const int64_t r = inner_->Read(ring_.get() + writeIndex_, n);
  if (r <= 0) {
    endCode_ = inner_->LastError();
    halted_.store(true);
    data_.Set();  // a consumer waiting for bytes learns of the end at once
    return;
  }
  writeIndex_ += static_cast<int32_t>(r);
  if (writeIndex_ >= capacity_) writeIndex_ -= capacity_;
  {
    std::lock_guard<std::mutex> guard(lock_);
    fill_ += static_cast<int32_t>(r);
  }
  data_.Set();
}

void ReadAheadStream::ReadDirectly(int64_t count) {
  // The producer stands idle (not started, waiting for wanted_, or parked)
  // until wanted_ is set, so this thread may read the inner stream itself.
  ReadPiece(static_cast<int32_t>(
      std::min<int64_t>(std::max<int64_t>(count, kDirectPieceBytes), capacity_)));
  if (!readDirectly_) {
    readDirectly_ = true;  // a single piece may be all that is wanted here
    return;
  }
  wanted_.store(true);
  if (!producer_.Running() && !producer_.Start([this] { Produce(); })) {
    endCode_ = kStreamFailed;
    halted_.store(true);
  }
  space_.Set();
}

int64_t ReadAheadStream::Read(uint8_t* buffer, int64_t count) {
  if (inner_ == nullptr) {
    error_ = kStreamNotOpen;
    return -1;
  }
  if (count <= 0 || buffer == nullptr) return 0;
  int64_t delivered = 0;
  while (delivered < count) {
    if (!wanted_.load() && fill_.load() == 0 && !halted_.load()) ReadDirectly(count - delivered);
    while (!halted_.load() && fill_.load() <= 0) data_.Wait(kWaitMs);
    int32_t fill = fill_.load();
    if (fill <= 0) {
      int32_t code = endCode_.load();
      error_ = code;
      if (delivered > 0) return delivered;
      return code == kStreamNone ? 0 : -1;
    }
    int32_t k =
        static_cast<int32_t>(std::min<int64_t>({fill, count - delivered, capacity_ - readIndex_}));
    std::memcpy(buffer + delivered, ring_.get() + readIndex_, static_cast<size_t>(k));
    readIndex_ += k;
    if (readIndex_ >= capacity_) readIndex_ -= capacity_;
    {
      std::lock_guard<std::mutex> guard(lock_);
      deliveredPosition_ += k;
      fill_ -= k;
    }
    space_.Set();
    error_ = kStreamNone;
    delivered += k;
  }
  return count;
}

int64_t ReadAheadStream::Seek(int64_t offset, int32_t origin) {
  if (inner_ == nullptr) {
    error_ = kStreamNotOpen;
    return -1;
  }
  int64_t delivered;
  {
    std::lock_guard<std::mutex> guard(lock_);
    delivered = deliveredPosition_;
  }
  if ((origin == kSeekFromCurrent && offset == 0) ||
      (origin == kSeekFromStart && offset == delivered)) {
    return delivered;
  }
  // A target before the start is refused here, before the producer is paused for it.
  int64_t target = 0;
  if ((origin == kSeekFromStart && offset < 0) ||
      (origin == kSeekFromCurrent && !__builtin_add_overflow(delivered, offset, &target) &&
       target < 0)) {
    error_ = kStreamEndOfData;
    return -1;
  }
  if (!wanted_.load()) {
    // The producer stands idle: nothing needs pausing. An end that a piece
    // read here met is left behind, as the producer's is by a resume.
    const int64_t r = SeekInner(offset, origin, delivered);
    halted_.store(false);
    return r;
  }
  halted_.store(true);
  space_.Set();
  auto deadline = DeadlineAfter(pauseAckMs_);
  SpinBriefly([this] { return parked_.load(); });
  while (!parked_.load()) {
    uint32_t left = MillisecondsLeft(deadline);
    if (left == 0 || !paused_.Wait(left)) break;
  }
  if (!parked_.load()) {
    // The producer is still inside an inner Read and may write into the ring:
    // leave ring, position and inner stream alone.
    const std::string cause =
        "no pause of the read-ahead within " + std::to_string(pauseAckMs_) + " ms for a seek";
    TraceCoded(kTraceStreamFailed, cause.c_str(), url_.c_str());
    halted_.store(false);
    resume_.Set();
    error_ = kStreamFailed;
    return -1;
  }
  const int64_t r = SeekInner(offset, origin, delivered);
  halted_.store(false);
  resume_.Set();
  return r;
}

int64_t ReadAheadStream::SeekInner(int64_t offset, int32_t origin, int64_t delivered) {
  // The inner stream stands where the producer stopped, ahead of what was
  // delivered: a move from the current position is one from the delivered one.
  int64_t target;
  int64_t r = origin == kSeekFromCurrent && !__builtin_add_overflow(delivered, offset, &target)
                  ? inner_->Seek(target, kSeekFromStart)
                  : inner_->Seek(offset, origin);
  // A failed inner Seek moved nothing: the ring still holds the bytes that
  // follow the delivered position, and the producer reads on after them.
  if (r >= 0) {
    std::lock_guard<std::mutex> guard(lock_);
    fill_ = 0;
    readIndex_ = 0;
    writeIndex_ = 0;
    deliveredPosition_ = r;
    wanted_.store(false);
    readDirectly_ = false;
    pieceBytes_ = kFirstPieceBytes;
  }
  error_ = inner_->LastError();
  return r;
}

}  // namespace lumenhall

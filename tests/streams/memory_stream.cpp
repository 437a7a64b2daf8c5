/*
 * Serves Read and Seek from a byte vector while a test steers their timing and failures. A Read
 * records where it starts, wakes the waiting tests, stands at the gate while that is closed, and
 * only then looks at the abort flag and copies bytes. The gate state and the recorded starts share
 * one mutex and one condition variable.
 */
#include "tests/streams/memory_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace lumenhall {

MemoryStream::~MemoryStream() = default;

void MemoryStream::CloseGate() {
  std::lock_guard<std::mutex> lock(mutex_);
  gateClosed_ = true;
}

void MemoryStream::OpenGate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    gateClosed_ = false;
  }
  changed_.notify_all();
}

void MemoryStream::AbortTransfers() {
  // Set before the gate opens, so that the Read released by it sees the abort. Nothing clears the
  // flag, so later Reads fail too.
  aborted_ = true;
  OpenGate();
}

void MemoryStream::WaitAtGate() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return waiting_; });
}

bool MemoryStream::WaitForReads(int count, uint32_t ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                           [&] { return readStarts_.size() >= static_cast<size_t>(count); });
}

std::vector<int64_t> MemoryStream::ReadStarts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return readStarts_;
}

int64_t MemoryStream::Read(uint8_t* buffer, int64_t count) {
  ++reads_;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    readStarts_.push_back(position_);
    waiting_ = gateClosed_;
    // Wakes both WaitForReads and WaitAtGate, whose conditions were just updated under the lock.
    changed_.notify_all();
    changed_.wait(lock, [this] { return !gateClosed_; });
    waiting_ = false;
  }
  if (aborted_) {
    error_ = kStreamFailed;
    return -1;
  }
  const int64_t size = static_cast<int64_t>(content_.size());
  int64_t end = std::min(size, position_ + std::max<int64_t>(count, 0));
  if (failAt_ >= 0 && end > failAt_) end = failAt_;
  // With failAt_ 100, a Read of 20 at 90 delivers 10 bytes, and the next one fails here without
  // moving.
  if (end <= position_ && failAt_ >= 0 && position_ >= failAt_) {
    error_ = kStreamFailed;
    return -1;
  }
  int64_t n = std::max<int64_t>(end - position_, 0);
  if (n > 0) std::memcpy(buffer, content_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  error_ = kStreamNone;
  return n;
}

int64_t MemoryStream::Seek(int64_t offset, int32_t origin) {
  if (!(origin == kSeekFromCurrent && offset == 0)) ++seeks_;
  const int64_t size = static_cast<int64_t>(content_.size());
  if (sizeHidden_ && !(origin == kSeekFromCurrent && offset == 0) &&
      (!positionable_ || origin == kSeekFromEnd)) {
    error_ = kStreamNotSupported;
    return -1;
  }
  if (seeksFail_) {
    error_ = kStreamFailed;
    return -1;
  }
  int64_t target = origin == kSeekFromEnd       ? size + offset
                   : origin == kSeekFromCurrent ? position_ + offset
                                                : offset;
  if (target < 0) {
    error_ = kStreamFailed;
    return -1;
  }
  // Without positionable_, a target past the end is accepted, and a Read there returns 0.
  if (positionable_ && target > size) {
    error_ = kStreamEndOfData;
    return -1;
  }
  position_ = target;
  error_ = kStreamNone;
  return position_;
}

}  // namespace lumenhall

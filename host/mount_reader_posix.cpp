#include <errno.h>

#include <algorithm>

#include "host/mount_reader.h"

namespace lumenhall {
namespace host {

namespace {

// How far ahead of the stream a read waits for those before it, and for how long at most: the
// kernel's read-ahead asks for a few MiB at once; a seek forward waits this long in vain.
constexpr int64_t kReorderBytes = 8 << 20;
constexpr std::chrono::milliseconds kReorderWait{20};

}  // namespace

bool StreamBudget::Take(MountReader* reader) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (places_.count(reader) != 0) return true;
  for (auto holder = holders_.begin();
       holders_.size() >= kMaxStreams && holder != holders_.end();) {
    MountReader* other = *holder;
    if (other->DropStreamIfIdle()) {
      places_.erase(other);
      holder = holders_.erase(holder);
    } else {
      ++holder;
    }
  }
  if (holders_.size() >= kMaxStreams) return false;
  places_[reader] = holders_.insert(holders_.end(), reader);
  return true;
}

void StreamBudget::Release(MountReader* reader) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto place = places_.find(reader);
  if (place == places_.end()) return;
  holders_.erase(place->second);
  places_.erase(place);
}

void StreamBudget::Touch(MountReader* reader) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto place = places_.find(reader);
  if (place != places_.end()) holders_.splice(holders_.end(), holders_, place->second);
}

size_t StreamBudget::Held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return holders_.size();
}

MountReader::~MountReader() {
  budget_.Release(this);
  stream_.reset();
}

bool MountReader::DropStreamIfIdle() {
  std::lock_guard<std::mutex> lock(lock_);
  if (busy_) return false;
  // The budget calls this holding its own lock: the stream goes without calling it back.
  stream_.reset();
  position_ = -1;
  return true;
}

void MountReader::DropStream() {
  stream_.reset();
  position_ = -1;
  budget_.Release(this);
}

int MountReader::OpenAt(int64_t offset) {
  DropStream();
  if (!budget_.Take(this)) return EIO;
  ByteStream* opened = nullptr;
  int32_t result = item_->OpenStream(&opened);
  stream_.reset(opened);
  if (result != kEntrySuccess || stream_ == nullptr) {
    DropStream();
    return EIO;
  }
  if (offset != 0 && stream_->Seek(offset, kSeekFromStart) != offset) {
    // Past the end of content of unknown size there is nothing to read.
    bool end = itemSize_ < 0 && stream_->LastError() == kStreamEndOfData;
    DropStream();
    return end ? ENODATA : EIO;
  }
  position_ = offset;
  return 0;
}

int MountReader::Read(int64_t offset, size_t size, uint8_t* buffer, size_t* length,
                      Deadline deadline, const std::atomic<bool>& givenUp) {
  *length = 0;
  bool knownSize = itemSize_ >= 0;
  int64_t count = static_cast<int64_t>(size);
  if (knownSize) count = std::min<int64_t>(count, std::max<int64_t>(itemSize_ - offset, 0));
  if (count == 0) return 0;
  {
    std::unique_lock<std::mutex> lock(lock_);
    Deadline reordered = std::min(Deadline::clock::now() + kReorderWait, deadline);
    while (true) {
      if (!changed_.wait_until(lock, deadline, [this] { return !busy_; })) return ETIMEDOUT;
      bool ahead = stream_ != nullptr && position_ >= 0 && offset > position_ &&
                   offset - position_ <= kReorderBytes;
      if (!ahead || Deadline::clock::now() >= reordered) break;
      changed_.wait_until(lock, reordered);
    }
    busy_ = true;
  }
  int error = ReadHeld(offset, count, buffer, length, givenUp);
  {
    std::lock_guard<std::mutex> lock(lock_);
    busy_ = false;
  }
  changed_.notify_all();
  return error;
}

int MountReader::ReadHeld(int64_t offset, int64_t count, uint8_t* buffer, size_t* length,
                          const std::atomic<bool>& givenUp) {
  bool knownSize = itemSize_ >= 0;
  budget_.Touch(this);
  int64_t done = 0;
  while (done < count) {
    if (stream_ == nullptr || position_ != offset + done) {
      if (stream_ != nullptr && stream_->Seek(offset + done, kSeekFromStart) == offset + done) {
        position_ = offset + done;
      } else {
        int error = OpenAt(offset + done);
        if (error == ENODATA) break;
        if (error != 0) {
          if (!givenUp.load() && retry_.MayTryAgain()) continue;
          return EIO;
        }
      }
    }
    int64_t got = stream_->Read(buffer + done, count - done);
    if (got > 0 && got <= count - done) {
      done += got;
      position_ += got;
      retry_.Arrived();
      continue;
    }
    if (got == 0) break;  // the end
    // Failed (or overran the buffer it was given, which is as sure a failure): from the same
    // offset on a new stream, while the rule allows it and the answer is still wanted.
    DropStream();
    if (givenUp.load() || !retry_.MayTryAgain()) return EIO;
  }
  // Content that ends before the item's size is a failure, not a shorter file.
  if (knownSize && done < count) return EIO;
  *length = static_cast<size_t>(done);
  return 0;
}

}  // namespace host
}  // namespace lumenhall

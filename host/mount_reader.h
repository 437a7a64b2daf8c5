// The mount's reader: the content of an item open through the mount, read from a stream of the
// file's own copy of the item's entry, at whatever offsets the kernel asks for. The stream is
// made at the first read, and again, from the same offset, where a read failed and the stall
// rule (stall_retry.h) allows it; at most kMaxStreams files hold one at a time, the one read
// longest ago giving its up when another needs one (it makes a new one when read again).
// Errors are errno values, as the kernel takes them.
//
// Threads: any thread may call Read; a file's reads run one at a time (lock_), those that
// wait longer than their deadline give up (lock_, busy_). The kernel reads ahead with several
// requests at once, which threads may take in another order than it sent them: a read a little
// ahead of where the stream stands waits briefly for those before it (changed_), so that the stream
// reads on without a seek. StreamBudget's mutex_ guards its list; it takes a
// file's lock only by trying, so the two orders cannot deadlock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "host/module.h"
#include "host/stall_retry.h"
#include "lumenhall/host.h"

namespace lumenhall {
namespace host {

class MountReader;

// The bound on open streams, shared by every file of the mount: each costs the module a
// read-ahead ring of some MiB and two threads.
class StreamBudget {
 public:
  static constexpr size_t kMaxStreams = 32;

  // Room for the reader's stream: true, after the reader read longest ago that is not reading
  // gave its stream up where kMaxStreams are held; false when every holder is reading.
  bool Take(MountReader* reader);
  // The reader's stream is gone (or it read): it is the last to give one up.
  void Release(MountReader* reader);
  void Touch(MountReader* reader);
  size_t Held() const;

 private:
  mutable std::mutex mutex_;
  std::list<MountReader*> holders_;  // read longest ago first
  std::unordered_map<MountReader*, std::list<MountReader*>::iterator> places_;
};

class MountReader {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // item: the file's own copy of the item's entry; itemSize -1 when the server gave none.
  // The budget must outlive the reader.
  MountReader(std::unique_ptr<FileSystemEntry, ObjectDeleter> item, int64_t itemSize,
              StreamBudget& budget)
      : item_(std::move(item)), itemSize_(itemSize), budget_(budget) {}
  ~MountReader();
  MountReader(const MountReader&) = delete;
  MountReader& operator=(const MountReader&) = delete;

  // Up to size bytes of the item from offset on, into buffer; their count in *length: 0, or
  // EIO, or ETIMEDOUT when another read of the file held it past the deadline. The item's
  // size bounds them, and content that ends before it is a failure, not a shorter file;
  // without a size the stream's end is the end. A failed read is tried again as StallRetry
  // allows, until givenUp says the answer is no longer wanted.
  int Read(int64_t offset, size_t size, uint8_t* buffer, size_t* length, Deadline deadline,
           const std::atomic<bool>& givenUp);

  // Gives the stream up if no read holds the file: true when it did (for StreamBudget).
  bool DropStreamIfIdle();

 private:
  // Read, once the file is this read's (busy_ set).
  int ReadHeld(int64_t offset, int64_t count, uint8_t* buffer, size_t* length,
               const std::atomic<bool>& givenUp);
  // A new stream standing at offset: 0 or EIO.
  int OpenAt(int64_t offset);
  void DropStream();

  // The read that holds the file (busy_) owns the fields below; one that waits for it looks
  // at them only once busy_ is clear, under lock_.
  std::mutex lock_;
  std::condition_variable changed_;  // busy_ cleared, the stream moved on
  bool busy_ = false;                // guarded by lock_
  const std::unique_ptr<FileSystemEntry, ObjectDeleter> item_;
  const int64_t itemSize_;
  StreamBudget& budget_;
  std::unique_ptr<ByteStream, ObjectDeleter> stream_;
  int64_t position_ = -1;  // where the stream stands; -1: unknown
  StallRetry retry_;
};

}  // namespace host
}  // namespace lumenhall

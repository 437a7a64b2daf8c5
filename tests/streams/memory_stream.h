// An in-memory inner stream for the stream layers: counts what it is asked,
// can fail, end early, hide its size or hold a Read until released.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "lumenhall/host.h"
#include "streams/abortable_stream.h"

namespace lumenhall {

// Read and Seek may come from different threads (never at once); the counters
// and the gate are thread-safe.
class MemoryStream : public ByteStream, public AbortableStream {
 public:
  explicit MemoryStream(std::vector<uint8_t> content) : content_(std::move(content)) {}
  ~MemoryStream();
  LUMENHALL_HOST_DESTRUCTOR(MemoryStream)

  int64_t Read(uint8_t* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int32_t origin) override;
  int32_t LastError() override { return error_.load(); }
  void AbortTransfers() override;

  // Reads that reach failAt fail with Failed (after what lies before it).
  void FailAt(int64_t position) { failAt_ = position; }
  // Seek (0, 2) answers -1 with NotSupported, and no other seek succeeds; or,
  // positionable, every other seek within the content does (one past its end
  // fails with EndOfData), as an HTTP stream of unknown size does.
  void HideSize(bool positionable = false) {
    sizeHidden_ = true;
    positionable_ = positionable;
  }
  // Every seek fails with Failed.
  void FailSeeks() { seeksFail_ = true; }
  // Reads wait until Open (or an abort) once closed.
  void CloseGate();
  void OpenGate();
  // Waits until a Read stands at the closed gate.
  void WaitAtGate();

  int reads() const { return reads_.load(); }
  // Seeks other than the position query (0, 1).
  int seeks() const { return seeks_.load(); }
  bool aborted() const { return aborted_.load(); }
  // Where each Read started.
  std::vector<int64_t> ReadStarts() const;
  // Waits up to ms milliseconds until count Reads have started.
  bool WaitForReads(int count, uint32_t ms) const;

 private:
  const std::vector<uint8_t> content_;
  int64_t position_ = 0;
  int64_t failAt_ = -1;
  bool sizeHidden_ = false;
  bool positionable_ = false;
  bool seeksFail_ = false;
  std::atomic<int32_t> error_{kStreamNone};
  std::atomic<int> reads_{0};
  std::atomic<int> seeks_{0};
  std::atomic<bool> aborted_{false};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool gateClosed_ = false;          // guarded by mutex_
  bool waiting_ = false;             // guarded by mutex_
  std::vector<int64_t> readStarts_;  // guarded by mutex_
};

}  // namespace lumenhall

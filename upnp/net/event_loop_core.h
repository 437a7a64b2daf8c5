// The inside of the event loop, for the stack's own parts (SSDP sockets, HTTP transfers, the
// control point). The system above sees only event_loop.h.
//
// Threads: everything here belongs to the thread that runs the loop, except PostQueue, which
// any thread may use (its mutex guards its fields). No lock is held while a handler, timer
// task or posted task runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "upnp/net/event_loop.h"
#include "upnp/net/poller.h"

namespace lumenhall {

// The loop's wake-up channel and task queue. Shared, so that a thread that posts while the loop
// ends never touches freed memory: once closed, Post and RequestStop only report failure.
class PostQueue {
 public:
  PostQueue();
  ~PostQueue();
  PostQueue(const PostQueue&) = delete;
  PostQueue& operator=(const PostQueue&) = delete;

  bool Valid() const { return waker_.Valid(); }
  int WakeDescriptor() const { return waker_.Descriptor(); }

  // Any thread. False once the queue is closed.
  bool Post(std::function<void()> task);
  // Any thread. Sets the stop flag and wakes the loop.
  void RequestStop();
  bool StopRequested() const;

  // Loop thread: consumes the wake-ups and takes the queued tasks.
  std::deque<std::function<void()>> Take();
  // Loop thread: takes the remaining tasks, or, when there are none, closes the queue for good
  // and returns an empty list.
  std::deque<std::function<void()>> TakeOrClose();

 private:
  void WakeLocked();

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  bool closed_ = false;                      // guarded by mutex_
  bool stop_ = false;                        // guarded by mutex_
  Waker waker_;                              // fixed after construction
};

// Something that lives and dies with a loop. Destroyed in the reverse order of attachment,
// on the loop's thread, after OnLoopStopping was called on every attachment and the posted
// tasks were drained.
class LoopAttachment {
 public:
  virtual ~LoopAttachment() = default;
  virtual void OnLoopStopping() {}
};

class LoopCore {
 public:
  using DescriptorHandler = std::function<void(uint32_t epollEvents)>;

  LoopCore();
  ~LoopCore();
  LoopCore(const LoopCore&) = delete;
  LoopCore& operator=(const LoopCore&) = delete;

  bool Valid() const;
  const std::shared_ptr<PostQueue>& Queue() const { return queue_; }

  // Adds or changes the watch of `fd` (kPollReadable / kPollWritable). The handler is called on the loop
  // thread when the descriptor is ready; it may unwatch any descriptor, its own included.
  bool Watch(int fd, uint32_t epollEvents, DescriptorHandler handler);
  // Stops watching; call before closing the descriptor.
  void Unwatch(int fd);

  TimerId AddTimer(uint32_t delayMs, std::function<void()> task);
  void RemoveTimer(TimerId id);

  // Takes ownership; returns the raw pointer. `key` (optional) lets FindAttachment find it.
  LoopAttachment* Attach(std::unique_ptr<LoopAttachment> attachment, const void* key = nullptr);
  LoopAttachment* FindAttachment(const void* key) const;

  // True from the moment the run began to shut down.
  bool Stopping() const { return stopping_; }

  int32_t Run();

 private:
  struct Watcher {
    uint32_t generation;
    DescriptorHandler handler;
  };
  using Clock = std::chrono::steady_clock;

  int NextTimeoutMs() const;
  void RunDueTimers();
  void RunPosted();
  void Dispatch(uint64_t data, uint32_t events);
  void Shutdown();

  std::shared_ptr<PostQueue> queue_;
  Poller poller_;
  bool wakeWatched_ = false;  // the queue's wake-up channel is in the poller
  bool stopping_ = false;
  uint32_t nextGeneration_ = 1;
  std::unordered_map<int, std::shared_ptr<Watcher>> watchers_;
  TimerId nextTimer_ = 1;
  std::map<std::pair<Clock::time_point, TimerId>, std::function<void()>> timers_;
  std::unordered_map<TimerId, Clock::time_point> timerDeadlines_;
  std::vector<std::pair<const void*, std::unique_ptr<LoopAttachment>>> attachments_;
};

// The loop behind a handle, or null for a null, unknown or finished one. Valid until the run
// frees it: call before the run or on the loop's thread.
LoopCore* LoopCoreOf(EventLoop* loop);

}  // namespace lumenhall

/*
 * Runs handlers for descriptors, timers and posted tasks on the thread that is inside
 * RunEventLoop. Other threads reach the loop through its PostQueue: they add a task or a stop
 * request under the queue's mutex and signal a waker that the poller watches like a descriptor.
 * Watchers, timers and attachments have no lock, so they belong to the loop's thread. A round
 * dispatches ready events, then due timers; after a stop, Shutdown empties the queue and destroys
 * the attachments. CreateEventLoop hands out a loop that RunEventLoop takes over and frees.
 */
#include "platform/upnp/event_loop.h"

#include <unordered_map>

#include "platform/upnp/event_loop_core.h"
#include "platform/wait_time.h"

namespace lumenhall {

namespace {

// Cast to 32 bits, the wake-up's tag is 0x00000000ffffffff. Watch refuses negative descriptors, so
// the low half of a watcher's tag is at most 0x7fffffff and cannot match it.
constexpr int kWakeData = -1;
constexpr int kEventsPerWait = 64;

// Loops whose run has not yet freed them. StopEventLoop and PostToEventLoop look the handle up
// here under the registry lock, so a stop that races with the end of the run never touches a
// freed loop.
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_map<const EventLoop*, std::shared_ptr<PostQueue>>& Registry() {
  static std::unordered_map<const EventLoop*, std::shared_ptr<PostQueue>> loops;
  return loops;
}
// The returned share keeps the queue alive once the registry lock is released, even if the run
// ends and frees the loop meanwhile; Post then finds the queue closed and returns false.
std::shared_ptr<PostQueue> FindQueue(const EventLoop* loop) {
  if (loop == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(RegistryLock());
  auto found = Registry().find(loop);
  return found == Registry().end() ? nullptr : found->second;
}

class TimerServiceAttachment : public LoopAttachment {
 public:
  explicit TimerServiceAttachment(EventLoop* loop) : loop_(loop) {}
  EventLoop* loop_;
};

}  // namespace

class TimerService : public TimerServiceAttachment {
 public:
  using TimerServiceAttachment::TimerServiceAttachment;
};

// ---- PostQueue ----

PostQueue::PostQueue() = default;

PostQueue::~PostQueue() = default;

void PostQueue::WakeLocked() { waker_.Signal(); }

// False means the task was dropped and will not run. A stop request alone does not refuse tasks;
// that begins when TakeOrClose has closed the queue.
bool PostQueue::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (closed_ || !waker_.Valid()) return false;
  tasks_.push_back(std::move(task));
  WakeLocked();
  return true;
}

void PostQueue::RequestStop() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (stop_ || closed_ || !waker_.Valid()) return;
  stop_ = true;
  WakeLocked();
}

bool PostQueue::StopRequested() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return stop_;
}

std::deque<std::function<void()>> PostQueue::Take() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Drained under the lock that Post holds while it adds and signals, so a task posted after the
  // swap leaves a fresh signal for the next wait.
  waker_.Drain();
  std::deque<std::function<void()>> tasks;
  tasks.swap(tasks_);
  return tasks;
}

// The queue is closed in the same locked step that finds it empty, so a task cannot slip in
// between and be accepted without being taken.
std::deque<std::function<void()>> PostQueue::TakeOrClose() {
  std::lock_guard<std::mutex> guard(mutex_);
  std::deque<std::function<void()>> tasks;
  tasks.swap(tasks_);
  if (tasks.empty()) closed_ = true;
  return tasks;
}

// ---- EventLoop ----

EventLoop::EventLoop() : queue_(std::make_shared<PostQueue>()) {
  if (poller_.Valid() && queue_->Valid()) {
    wakeWatched_ = poller_.Add(queue_->WakeDescriptor(), kPollReadable,
                               static_cast<uint32_t>(kWakeData));
  }
}

EventLoop::~EventLoop() = default;

bool EventLoop::Valid() const {
  return poller_.Valid() && queue_->Valid() && wakeWatched_;
}

bool EventLoop::Watch(int fd, uint32_t epollEvents, DescriptorHandler handler) {
  if (fd < 0) return false;
  auto found = watchers_.find(fd);
  if (found != watchers_.end()) {
    // The tag packs the generation above the descriptor: generation 3 of descriptor 7 is
    // 0x0000000300000007.
    uint64_t data =
        (static_cast<uint64_t>(found->second->generation) << 32) | static_cast<uint32_t>(fd);
    if (poller_.Modify(fd, epollEvents, data)) {
      found->second->handler = std::move(handler);
      return true;
    }
    // The descriptor was closed without an Unwatch (the kernel dropped it from the set) and
    // its number has come back: start afresh.
    watchers_.erase(found);
  }
  auto watcher = std::make_shared<Watcher>();
  watcher->generation = nextGeneration_++;
  watcher->handler = std::move(handler);
  uint64_t data = (static_cast<uint64_t>(watcher->generation) << 32) | static_cast<uint32_t>(fd);
  if (!poller_.Add(fd, epollEvents, data)) return false;
  watchers_[fd] = std::move(watcher);
  return true;
}

void EventLoop::Unwatch(int fd) {
  auto found = watchers_.find(fd);
  if (found == watchers_.end()) return;
  poller_.Remove(fd);
  watchers_.erase(found);
}

TimerId EventLoop::AddTimer(uint32_t delayMs, std::function<void()> task) {
  TimerId id = nextTimer_++;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(delayMs);
  timers_.emplace(std::make_pair(deadline, id), std::move(task));
  timerDeadlines_.emplace(id, deadline);
  return id;
}

void EventLoop::RemoveTimer(TimerId id) {
  auto found = timerDeadlines_.find(id);
  if (found == timerDeadlines_.end()) return;
  timers_.erase(std::make_pair(found->second, id));
  timerDeadlines_.erase(found);
}

LoopAttachment* EventLoop::Attach(std::unique_ptr<LoopAttachment> attachment, const void* key) {
  LoopAttachment* raw = attachment.get();
  attachments_.emplace_back(key, std::move(attachment));
  return raw;
}

LoopAttachment* EventLoop::FindAttachment(const void* key) const {
  if (key == nullptr) return nullptr;
  for (const auto& entry : attachments_) {
    if (entry.first == key) return entry.second.get();
  }
  return nullptr;
}

int EventLoop::NextTimeoutMs() const {
  if (timers_.empty()) return -1;
  // Rounded up, so that a timer never fires before its deadline.
  uint32_t ms = MillisecondsLeft(timers_.begin()->first.first);
  // Capped at an hour: a timer further away makes the loop wake early, find nothing due and wait
  // again.
  return ms > 3600000 ? 3600000 : static_cast<int>(ms);
}

void EventLoop::RunDueTimers() {
  Clock::time_point now = Clock::now();
  // Timers added by a task run in a later round, so a task that keeps re-arming itself with no
  // delay cannot hold the loop.
  TimerId limit = nextTimer_;
  while (!timers_.empty() && !queue_->StopRequested()) {
    auto first = timers_.begin();
    if (first->first.first > now || first->first.second >= limit) break;
    // Taken out of both maps before it runs, so the task may add or cancel timers, its own id
    // included, without disturbing this loop.
    std::function<void()> task = std::move(first->second);
    timerDeadlines_.erase(first->first.second);
    timers_.erase(first);
    task();
  }
}

void EventLoop::RunPosted() {
  for (auto& task : queue_->Take()) task();
}

void EventLoop::Dispatch(uint64_t data, uint32_t events) {
  int fd = static_cast<int>(static_cast<uint32_t>(data & 0xffffffffu));
  uint32_t generation = static_cast<uint32_t>(data >> 32);
  auto found = watchers_.find(fd);
  // An event already fetched in this batch may belong to a watcher that an earlier handler
  // removed. If the number was watched again, its new generation differs and the stale event is
  // dropped.
  if (found == watchers_.end() || found->second->generation != generation) return;
  // Keep the watcher alive while its handler runs, even if the handler unwatches it.
  std::shared_ptr<Watcher> watcher = found->second;
  watcher->handler(events);
}

void EventLoop::Shutdown() {
  stopping_ = true;
  for (auto& entry : attachments_) entry.second->OnLoopStopping();
  // A task may post another, so batches are taken until one comes back empty, which closes the
  // queue.
  for (;;) {
    std::deque<std::function<void()>> tasks = queue_->TakeOrClose();
    if (tasks.empty()) break;
    for (auto& task : tasks) task();
  }
  timers_.clear();
  timerDeadlines_.clear();
  // The last attached goes first, so one may still use those attached before it. Each leaves the
  // list before its destructor runs, so FindAttachment no longer gives it; the timers are cleared
  // again below because a destructor may have added some.
  while (!attachments_.empty()) {
    std::unique_ptr<LoopAttachment> last = std::move(attachments_.back().second);
    attachments_.pop_back();
    last.reset();
  }
  timers_.clear();
  timerDeadlines_.clear();
}

int32_t EventLoop::Run() {
  PollEvent events[kEventsPerWait];
  while (!queue_->StopRequested()) {
    int count = poller_.Wait(events, kEventsPerWait, NextTimeoutMs());
    if (count < 0) break;
    for (int i = 0; i < count && !queue_->StopRequested(); ++i) {
      if (events[i].data == static_cast<uint32_t>(kWakeData)) {
        RunPosted();
      } else {
        Dispatch(events[i].data, events[i].events);
      }
    }
    RunDueTimers();
  }
  Shutdown();
  return 0;
}

// ---- the public operations ----

EventLoop* CreateEventLoop() {
  auto loop = std::make_unique<EventLoop>();
  if (!loop->Valid()) return nullptr;
  std::lock_guard<std::mutex> guard(RegistryLock());
  Registry().emplace(loop.get(), loop->Queue());
  return loop.release();
}

TimerService* CreateTimerService(EventLoop* loop) {
  if (loop == nullptr) return nullptr;
  auto timers = std::make_unique<TimerService>(loop);
  TimerService* raw = timers.get();
  loop->Attach(std::move(timers));
  return raw;
}

int32_t RunEventLoop(EventLoop* loop) {
  if (loop == nullptr) return -1;
  // Frees the loop on return, after its registry entry is gone; freed earlier, its address could
  // be reused by a new loop while the old entry still stood.
  std::unique_ptr<EventLoop> owned(loop);
  int32_t result = owned->Run();
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry().erase(loop);
  }
  return result;
}

void StopEventLoop(EventLoop* loop) {
  std::shared_ptr<PostQueue> queue = FindQueue(loop);
  if (queue) queue->RequestStop();
}

bool PostToEventLoop(EventLoop* loop, std::function<void()> task) {
  std::shared_ptr<PostQueue> queue = FindQueue(loop);
  return queue && queue->Post(std::move(task));
}

TimerId ScheduleTimer(TimerService* timers, uint32_t delayMs, std::function<void()> task) {
  if (timers == nullptr) return kNoTimer;
  return timers->loop_->AddTimer(delayMs, std::move(task));
}

void CancelTimer(TimerService* timers, TimerId id) {
  if (timers != nullptr) timers->loop_->RemoveTimer(id);
}

}  // namespace lumenhall

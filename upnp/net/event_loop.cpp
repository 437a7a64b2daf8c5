#include "upnp/net/event_loop.h"

#include <unordered_map>

#include "platform/wait_time.h"
#include "upnp/net/event_loop_core.h"

namespace lumenhall {

namespace {

constexpr int kWakeData = -1;
constexpr int kEventsPerWait = 64;

// Loops whose run has not yet freed them, by handle. A handle is a number that is never given
// out twice (not the loop's address, which a later loop may get), so a stale handle finds
// nothing here and does nothing. Every public operation looks its handle up under the lock,
// so a stop that races with the end of the run never touches a freed loop.
struct RegisteredLoop {
  LoopCore* core;
  std::shared_ptr<PostQueue> queue;
  bool running = false;  // a second RunEventLoop of the same handle is refused
};
struct LoopRegistry {
  std::mutex lock;
  std::unordered_map<uintptr_t, RegisteredLoop> loops;  // guarded by lock
};
// Freed by the exit-time handlers (unload, process exit) only when no loop is registered: a
// loop may still run on its thread while the process exits (its host exits with a driver
// alive), and it looks its handle up on every turn. Then it is left to the process's end.
struct RegistryHolder {
  LoopRegistry* registry = new LoopRegistry;
  ~RegistryHolder() {
    {
      std::lock_guard<std::mutex> guard(registry->lock);
      if (!registry->loops.empty()) return;
    }
    delete registry;
  }
};
LoopRegistry& TheRegistry() {
  static RegistryHolder holder;
  return *holder.registry;
}
std::mutex& RegistryLock() {
  return TheRegistry().lock;
}
std::unordered_map<uintptr_t, RegisteredLoop>& Registry() {
  return TheRegistry().loops;
}
uintptr_t nextHandle = 1;  // guarded by RegistryLock()

uintptr_t HandleNumber(const EventLoop* loop) {
  return reinterpret_cast<uintptr_t>(loop);
}

bool FindLoop(const EventLoop* loop, RegisteredLoop* found) {
  if (loop == nullptr) return false;
  std::lock_guard<std::mutex> guard(RegistryLock());
  auto entry = Registry().find(HandleNumber(loop));
  if (entry == Registry().end()) return false;
  *found = entry->second;
  return true;
}

class TimerServiceAttachment : public LoopAttachment {
 public:
  explicit TimerServiceAttachment(LoopCore* loop) : loop_(loop) {}
  LoopCore* loop_;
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
  waker_.Drain();
  std::deque<std::function<void()>> tasks;
  tasks.swap(tasks_);
  return tasks;
}

std::deque<std::function<void()>> PostQueue::TakeOrClose() {
  std::lock_guard<std::mutex> guard(mutex_);
  std::deque<std::function<void()>> tasks;
  tasks.swap(tasks_);
  if (tasks.empty()) closed_ = true;
  return tasks;
}

// ---- LoopCore ----

LoopCore::LoopCore() : queue_(std::make_shared<PostQueue>()) {
  if (poller_.Valid() && queue_->Valid()) {
    wakeWatched_ = poller_.Add(queue_->WakeDescriptor(), kPollReadable,
                               static_cast<uint32_t>(kWakeData));
  }
}

LoopCore::~LoopCore() = default;

bool LoopCore::Valid() const {
  return poller_.Valid() && queue_->Valid() && wakeWatched_;
}

bool LoopCore::Watch(int fd, uint32_t epollEvents, DescriptorHandler handler) {
  if (fd < 0) return false;
  auto found = watchers_.find(fd);
  if (found != watchers_.end()) {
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

void LoopCore::Unwatch(int fd) {
  auto found = watchers_.find(fd);
  if (found == watchers_.end()) return;
  poller_.Remove(fd);
  watchers_.erase(found);
}

TimerId LoopCore::AddTimer(uint32_t delayMs, std::function<void()> task) {
  TimerId id = nextTimer_++;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(delayMs);
  timers_.emplace(std::make_pair(deadline, id), std::move(task));
  timerDeadlines_.emplace(id, deadline);
  return id;
}

void LoopCore::RemoveTimer(TimerId id) {
  auto found = timerDeadlines_.find(id);
  if (found == timerDeadlines_.end()) return;
  timers_.erase(std::make_pair(found->second, id));
  timerDeadlines_.erase(found);
}

LoopAttachment* LoopCore::Attach(std::unique_ptr<LoopAttachment> attachment, const void* key) {
  LoopAttachment* raw = attachment.get();
  attachments_.emplace_back(key, std::move(attachment));
  return raw;
}

LoopAttachment* LoopCore::FindAttachment(const void* key) const {
  if (key == nullptr) return nullptr;
  for (const auto& entry : attachments_) {
    if (entry.first == key) return entry.second.get();
  }
  return nullptr;
}

int LoopCore::NextTimeoutMs() const {
  if (timers_.empty()) return -1;
  // Rounded up, so that a timer never fires before its deadline.
  uint32_t ms = MillisecondsLeft(timers_.begin()->first.first);
  return ms > 3600000 ? 3600000 : static_cast<int>(ms);
}

void LoopCore::RunDueTimers() {
  Clock::time_point now = Clock::now();
  // Timers added by a task run in a later round, so a task that keeps re-arming itself with no
  // delay cannot hold the loop.
  TimerId limit = nextTimer_;
  while (!timers_.empty() && !queue_->StopRequested()) {
    auto first = timers_.begin();
    if (first->first.first > now || first->first.second >= limit) break;
    std::function<void()> task = std::move(first->second);
    timerDeadlines_.erase(first->first.second);
    timers_.erase(first);
    task();
  }
}

void LoopCore::RunPosted() {
  for (auto& task : queue_->Take()) task();
}

void LoopCore::Dispatch(uint64_t data, uint32_t events) {
  int fd = static_cast<int>(static_cast<uint32_t>(data & 0xffffffffu));
  uint32_t generation = static_cast<uint32_t>(data >> 32);
  auto found = watchers_.find(fd);
  if (found == watchers_.end() || found->second->generation != generation) return;
  // Keep the watcher alive while its handler runs, even if the handler unwatches it.
  std::shared_ptr<Watcher> watcher = found->second;
  watcher->handler(events);
}

void LoopCore::Shutdown() {
  stopping_ = true;
  for (auto& entry : attachments_) entry.second->OnLoopStopping();
  for (;;) {
    std::deque<std::function<void()>> tasks = queue_->TakeOrClose();
    if (tasks.empty()) break;
    for (auto& task : tasks) task();
  }
  timers_.clear();
  timerDeadlines_.clear();
  while (!attachments_.empty()) {
    std::unique_ptr<LoopAttachment> last = std::move(attachments_.back().second);
    attachments_.pop_back();
    last.reset();
  }
  timers_.clear();
  timerDeadlines_.clear();
}

int32_t LoopCore::Run() {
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

LoopCore* LoopCoreOf(EventLoop* loop) {
  RegisteredLoop found;
  return FindLoop(loop, &found) ? found.core : nullptr;
}

EventLoop* CreateEventLoop() {
  auto core = std::make_unique<LoopCore>();
  if (!core->Valid()) return nullptr;
  std::lock_guard<std::mutex> guard(RegistryLock());
  // A wrap-around would take 2^32 loops even where a pointer has 32 bits; 0 stays the null
  // handle.
  uintptr_t number = nextHandle++;
  if (nextHandle == 0) nextHandle = 1;
  Registry().emplace(number, RegisteredLoop{core.get(), core->Queue(), false});
  core.release();
  return reinterpret_cast<EventLoop*>(number);
}

TimerService* CreateTimerService(EventLoop* loop) {
  LoopCore* core = LoopCoreOf(loop);
  if (core == nullptr) return nullptr;
  auto timers = std::make_unique<TimerService>(core);
  TimerService* raw = timers.get();
  core->Attach(std::move(timers));
  return raw;
}

int32_t RunEventLoop(EventLoop* loop) {
  LoopCore* core = nullptr;
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto entry = Registry().find(HandleNumber(loop));
    if (loop == nullptr || entry == Registry().end() || entry->second.running) return -1;
    entry->second.running = true;
    core = entry->second.core;
  }
  std::unique_ptr<LoopCore> owned(core);
  int32_t result = owned->Run();
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry().erase(HandleNumber(loop));
  }
  return result;
}

void StopEventLoop(EventLoop* loop) {
  RegisteredLoop found;
  if (FindLoop(loop, &found)) found.queue->RequestStop();
}

bool PostToEventLoop(EventLoop* loop, std::function<void()> task) {
  RegisteredLoop found;
  return FindLoop(loop, &found) && found.queue->Post(std::move(task));
}

TimerId ScheduleTimer(TimerService* timers, uint32_t delayMs, std::function<void()> task) {
  if (timers == nullptr) return kNoTimer;
  return timers->loop_->AddTimer(delayMs, std::move(task));
}

void CancelTimer(TimerService* timers, TimerId id) {
  if (timers != nullptr) timers->loop_->RemoveTimer(id);
}

}  // namespace lumenhall

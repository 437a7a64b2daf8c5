/*
 * Keeps a table of the requests let out per server, as raw pointers guarded by lock_. Enter waits
 * until the server has room or the wait runs out, then lists the request; Leave, also run by the
 * destructor, unlists it through Remove and wakes the waiters. In between, Touch and Answered
 * write only atomics, from which ActiveLocked works out which requests still count.
 */
#include "platform/http/server_slots.h"

#include <algorithm>

namespace lumenhall {

namespace {

// The receive buffer of one stream alone, and the least that many streams share.
constexpr long kLargestReceiveBuffer = 512 * 1024;
constexpr long kSmallestReceiveBuffer = 64 * 1024;
// How often a queued Enter looks at its abort flag without a Wake.
constexpr int kQueueSliceMs = 50;

}  // namespace

ServerSlots::Request::~Request() {
  Leave();
}

void ServerSlots::Request::Touch() {
  lastBodyMs_.store(NowMs(), std::memory_order_relaxed);
}

// The idle clock restarts here, so that the time spent waiting for the head is not taken for
// idleness.
void ServerSlots::Request::Answered() {
  Touch();
  answered_.store(true, std::memory_order_relaxed);
}

void ServerSlots::Request::Leave() {
  if (owner_ != nullptr) owner_->Remove(*this);
}

// With idleMs 1000 and the last bytes at 5000, an answered request counts at 5999 but not at 6000.
bool ServerSlots::Request::Active(int64_t nowMs, uint32_t idleMs) const {
  if (!answered_.load(std::memory_order_relaxed)) return true;
  return nowMs - lastBodyMs_.load(std::memory_order_relaxed) < static_cast<int64_t>(idleMs);
}

ServerSlots& ServerSlots::Process() {
  // Never destroyed: requests may end on threads that outlive static destruction.
  static ServerSlots* const slots = new ServerSlots;
  return *slots;
}

int64_t ServerSlots::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The caller holds lock_, which also keeps the listed pointers valid.
int ServerSlots::ActiveLocked(const std::string& server, int64_t nowMs) {
  auto found = servers_.find(server);
  if (found == servers_.end()) return 0;
  const uint32_t idleMs = idleMs_;
  return static_cast<int>(
      std::count_if(found->second.begin(), found->second.end(),
                    [nowMs, idleMs](const Request* r) { return r->Active(nowMs, idleMs); }));
}

int ServerSlots::Active(const std::string& server) {
  std::lock_guard<std::mutex> guard(lock_);
  return ActiveLocked(server, NowMs());
}

bool ServerSlots::Enter(Request& request, const std::string& server,
                        const std::atomic<bool>& aborted) {
  // Must come before lock_ is taken: Remove locks the same non-recursive mutex.
  request.Leave();
  const int64_t until = NowMs() + queueWaitMs_;
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (aborted.load()) return false;
    const int64_t now = NowMs();
    if (ActiveLocked(server, now) < activePerServer_ || now >= until) break;
    // An idle request turns inactive without a word: look again within the slice.
    changed_.wait_for(guard, std::chrono::milliseconds(kQueueSliceMs));
  }
  request.owner_ = this;
  request.entered_ = true;
  request.server_ = server;
  request.answered_.store(false);
  request.lastBodyMs_.store(NowMs());
  servers_[request.server_].push_back(&request);
  ++enteredCount_;
  return true;
}

void ServerSlots::Remove(Request& request) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // owner_ stays set after leaving, so a repeated Leave gets this far and must not lower
    // enteredCount_ twice.
    if (!request.entered_) return;
    request.entered_ = false;
    auto found = servers_.find(request.server_);
    if (found != servers_.end()) {
      std::vector<Request*>& requests = found->second;
      requests.erase(std::remove(requests.begin(), requests.end(), &request), requests.end());
      if (requests.empty()) servers_.erase(found);
    }
    --enteredCount_;
    request.server_.clear();
  }
  changed_.notify_all();
}

void ServerSlots::Wake() {
  changed_.notify_all();
}

long ServerSlots::ReceiveBufferBytes() {
  int entered;
  {
    std::lock_guard<std::mutex> guard(lock_);
    entered = enteredCount_;
  }
  // One request gets 512 KiB, four get 128 KiB each; from eight on the floor of 64 KiB holds. Idle
  // requests are included.
  return std::max(kSmallestReceiveBuffer, kLargestReceiveBuffer / std::max(1, entered));
}

}  // namespace lumenhall

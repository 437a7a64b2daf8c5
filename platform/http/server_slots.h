// How many content requests of this process a server answers at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace lumenhall {

// Media servers answer only so many requests at once and keep the rest waiting, unanswered,
// until one of those they serve ends (gerbera serves 9 to 11 and holds the others without a
// word), so that a request sent past that number would wait out its time for an answer
// while the server serves the others to their end. So the content requests of this process
// to one server (its host and port) are let out at most kActivePerServer at a time; a further
// one waits here, in the process's queue, before it is sent, and the time it waits does not
// count against its wait for an answer. A request counts from when it is let out until its
// body ended or it closed; one whose body has brought nothing for kIdleMs while it waits for
// no answer (its reader has stopped reading: a full read-ahead ring, a paused player) does not
// count, so that idle streams never hold back new ones.
//
// Threads: any; one lock guards the table, and a request's activity is an atomic its own
// client writes.
class ServerSlots {
 public:
  static constexpr int kActivePerServer = 8;
  static constexpr uint32_t kIdleMs = 1000;
  // The longest wait in the queue: past it the request is sent all the same, as it would be
  // without the queue, so that nothing waits for ever on requests another part of the process
  // keeps open.
  static constexpr uint32_t kQueueWaitMs = 120000;

  // One request's place: let out by Enter, counted until Leave.
  class Request {
   public:
    Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request();

    // Body bytes arrived (cheap: one atomic store).
    void Touch();
    // The answer's head arrived: from now on the request counts only while its body moves.
    void Answered();
    // The request no longer counts (its body ended or it closed). Nothing when not entered.
    void Leave();

   private:
    friend class ServerSlots;
    bool Active(int64_t nowMs, uint32_t idleMs) const;

    ServerSlots* owner_ = nullptr;  // set by Enter; with it, entered_ and server_ are guarded
    bool entered_ = false;          // by the owner's lock
    std::string server_;
    std::atomic<bool> answered_{false};
    std::atomic<int64_t> lastBodyMs_{0};
  };

  // The process's table, which every HttpClient uses.
  static ServerSlots& Process();
  // A table of its own (tests): the limits in place of the constants.
  explicit ServerSlots(uint32_t idleMs = kIdleMs, int activePerServer = kActivePerServer,
                       uint32_t queueWaitMs = kQueueWaitMs)
      : idleMs_(idleMs), activePerServer_(activePerServer), queueWaitMs_(queueWaitMs) {}

  // Waits until fewer than kActivePerServer requests to server count, or kQueueWaitMs passed,
  // or aborted becomes true (looked at every few milliseconds, and at once after Wake); then
  // enters request for server. False when aborted (request not entered).
  bool Enter(Request& request, const std::string& server, const std::atomic<bool>& aborted);
  // Ends the waits of Enter so that they look at their abort flags.
  void Wake();

  // Requests to server that count now; for tests and the trace.
  int Active(const std::string& server);

  // The receive buffer a transfer just let out should ask for: large for one stream, smaller
  // as more requests of the process are let out, so that many streams do not each hold a
  // large one the kernel must fill.
  long ReceiveBufferBytes();

 private:
  static int64_t NowMs();
  int ActiveLocked(const std::string& server, int64_t nowMs);
  void Remove(Request& request);

  const uint32_t idleMs_;
  const int activePerServer_;
  const uint32_t queueWaitMs_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<Request*>> servers_;
  int enteredCount_ = 0;  // requests entered, all servers
};

}  // namespace lumenhall

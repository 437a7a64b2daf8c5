// A word on standard error while a call of the module takes long: a server that indexes
// before it answers its first listing can take a minute, and a program that says nothing
// meanwhile looks hung.
//
// Threads: Watch and its end run on any of the program's threads, several at once; the notice
// is written by a thread of the notice's own, which touches nothing of the module. The lock
// guards the watches; nothing is called with it held but the write of a notice.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lumenhall {
namespace host {

class SlowNotice {
 public:
  using Clock = std::chrono::steady_clock;

  // Notices come afterMs after a watch began, if it has not ended by then.
  explicit SlowNotice(int afterMs);
  ~SlowNotice();  // ends the thread; watches still open write nothing
  SlowNotice(const SlowNotice&) = delete;
  SlowNotice& operator=(const SlowNotice&) = delete;

  // Watches the caller's next step from now until the watch is destroyed: text goes to
  // standard error, as a line of its own, if the step takes afterMs or more.
  class Watch {
   public:
    Watch(SlowNotice* notice, std::string text);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    SlowNotice* notice_;  // null: nothing to watch
    uint64_t id_ = 0;
  };

 private:
  struct Pending {
    Clock::time_point due;
    std::string text;
  };

  void Run();

  const std::chrono::milliseconds after_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<uint64_t, Pending> pending_;  // guarded by lock_
  uint64_t nextId_ = 1;                  // guarded by lock_
  bool stopping_ = false;                // guarded by lock_
  std::thread thread_;
};

}  // namespace host
}  // namespace lumenhall

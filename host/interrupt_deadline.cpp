// The end that EndSoonAfterInterrupts promises, the same on every system (interrupt.h).
#include <chrono>
#include <mutex>
#include <thread>

#include "host/files.h"
#include "host/interrupt.h"

namespace lumenhall {
namespace host {

namespace {

// How often the thread looks whether an interrupt arrived.
constexpr auto kLookInterval = std::chrono::milliseconds(20);

// The file to remove. Made once and never destroyed: the thread may still look at it while
// the program's own end runs the destructors of statics.
struct FileToRemove {
  std::mutex lock;
  std::string path;  // guarded by lock
  int fd = -1;       // guarded by lock
};

FileToRemove& Pending() {
  static FileToRemove* pending = new FileToRemove;
  return *pending;
}

}  // namespace

void EndSoonAfterInterrupts() {
  static std::once_flag started;
  std::call_once(started, [] {
    Pending();
    std::thread([] {
      while (!Interrupted()) std::this_thread::sleep_for(kLookInterval);
      std::this_thread::sleep_for(std::chrono::milliseconds(kInterruptGraceMs));
      FileToRemove& pending = Pending();
      std::lock_guard<std::mutex> hold(pending.lock);
      if (!pending.path.empty()) RemoveOpenFile(pending.path, pending.fd);
      ExitInterruptedNow();
    }).detach();
  });
}

void SetFileToRemoveOnInterrupt(const std::string& path, int fd) {
  FileToRemove& pending = Pending();
  std::lock_guard<std::mutex> hold(pending.lock);
  pending.path = path;
  pending.fd = fd;
}

}  // namespace host
}  // namespace lumenhall

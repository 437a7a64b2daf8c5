// The control point stack's self-test: runs an event loop that a second thread
// stops at once.
#include <cstdio>

#include "lumenhall/host.h"
#include "platform/joined_thread.h"
#include "platform/socket_layer.h"
#include "platform/upnp/event_loop.h"
#include "plugin/export.h"

namespace lumenhall {
namespace {

// The self-test's own handles; nothing else reads them.
EventLoop* selfTestLoop = nullptr;
TimerService* selfTestTimers = nullptr;

constexpr char kBanner[] = "Tavo ControlStack Control point Sample Client\r\n";

}  // namespace
}  // namespace lumenhall

LUMENHALL_EXPORT int32_t startMediaClientUPNPDevice() {
  using namespace lumenhall;
  // Held until the end; cleaned up last. A module must never end its host's process, so a
  // socket layer that cannot start gives a non-zero result, and nothing is printed.
  SocketLayer sockets;
  if (!sockets.Started()) return 1;
  std::fwrite(kBanner, 1, sizeof(kBanner) - 1, stdout);
  std::fflush(stdout);
  selfTestLoop = CreateEventLoop();
  selfTestTimers = CreateTimerService(selfTestLoop);
  EventLoop* loop = selfTestLoop;
  {
    JoinedThread stopper;
    if (!stopper.Start([loop] { StopEventLoop(loop); })) {
      StopEventLoop(loop);  // no second thread: ask before the run, which then returns at once
    }
    RunEventLoop(loop);  // frees the loop and its timer service
    selfTestLoop = nullptr;
    selfTestTimers = nullptr;
  }  // the stop thread is joined here: none of ours is left running
  return 0;
}

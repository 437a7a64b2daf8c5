#include "platform/media_server_network/stack_self_test.h"

#include "platform/joined_thread.h"
#include "platform/socket_layer.h"
#include "platform/standard_output.h"
#include "platform/trace.h"
#include "upnp/net/event_loop.h"

namespace lumenhall {
namespace {

constexpr char kBanner[] = "Tavo ControlStack Control point Sample Client\r\n";

// What the self-test gives when the stack cannot make its loop. The module never
// ends its host's process; the failure is told by the result instead.
constexpr int32_t kSelfTestFailed = 1;

}  // namespace

int32_t RunStackSelfTest() {
  // Held until the end; cleaned up last. A module must never end its host's process, so a
  // socket layer that cannot start gives a non-zero result, and nothing is printed.
  SocketLayer sockets;
  if (!sockets.Started()) {
    Trace("self-test", "the socket layer could not start");
    return kSelfTestFailed;
  }
  // The line's own CR LF, byte for byte, also where stdout is in text mode.
  WriteStandardOutput(kBanner, sizeof(kBanner) - 1);
  EventLoop* const loop = CreateEventLoop();
  if (loop == nullptr) {
    Trace("self-test", "the control point stack could not make its event loop");
    return kSelfTestFailed;
  }
  CreateTimerService(loop);  // attached to the loop, which frees it
  {
    JoinedThread stopper;
    if (!stopper.Start([loop] { StopEventLoop(loop); })) {
      StopEventLoop(loop);  // no second thread: ask before the run, which then returns at once
    }
    RunEventLoop(loop);  // frees the loop and its timer service
  }  // the stop thread is joined here: none of ours is left running
  return 0;
}

}  // namespace lumenhall

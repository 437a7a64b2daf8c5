// The control point stack's self-test export.
#include "lumenhall/host.h"
#include "platform/media_server_network/stack_self_test.h"
#include "plugin/export.h"

// The exports may be called on any thread, also at the same time: every call
// keeps its loop and timer service in handles of its own, so calls never share
// a loop, and each frees only the loop it made.
LUMENHALL_EXPORT int32_t startMediaClientUPNPDevice() {
  return lumenhall::RunStackSelfTest();
}

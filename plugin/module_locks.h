// The module's process-wide locks. They live from load to unload: static
// initialisation creates BrowseLock first and NetworkRootLock second, and the
// runtime's exit handlers delete them in the reverse order.
#pragma once

#include "platform/critical_section.h"

namespace lumenhall {

// Held around each folder population's Browse, so one Browse runs at a time in
// the process. Taken before the device table lock and the Browse target lock.
extern CriticalSection BrowseLock;

// Held around acquiring and releasing the process-wide network root.
extern CriticalSection NetworkRootLock;

}  // namespace lumenhall

// The module's process-wide locks. Both are defined here, in this order, so
// static initialisation creates BrowseLock first and NetworkRootLock second, and
// the runtime's exit handlers delete them in the reverse order at unload.
#include "directory/network_root_lock.h"
#include "entries/browse_lock.h"

namespace lumenhall {

CriticalSection BrowseLock;
CriticalSection NetworkRootLock;

}  // namespace lumenhall

#include "plugin/module_locks.h"

namespace lumenhall {

// Both in this one translation unit, so their order of creation is fixed.
CriticalSection BrowseLock;
CriticalSection NetworkRootLock;

}  // namespace lumenhall

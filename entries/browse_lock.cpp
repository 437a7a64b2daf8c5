#include "entries/browse_lock.h"

namespace lumenhall {

// The definition for programs without the module (the tests of the entries and
// the directory). The module defines BrowseLock beside its other process-wide
// lock, so this object file, which holds nothing else, is never taken from the
// archive there.
CriticalSection BrowseLock;

}  // namespace lumenhall

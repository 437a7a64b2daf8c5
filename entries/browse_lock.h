// The process-wide lock around each folder population's browse.
#pragma once

#include "platform/critical_section.h"

namespace lumenhall {

// Held around each populate's removal of the old children and its browse, so
// one browse runs at a time in the process. Taken before the device table lock
// and the browse target lock. Defined with the module's other process-wide
// lock (library lh_module_locks), which every program that links the entries
// links too; declared here so that the entries need no header from above them.
extern CriticalSection BrowseLock;

}  // namespace lumenhall

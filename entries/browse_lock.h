// The process-wide lock around each folder population's browse.
#pragma once

#include "platform/critical_section.h"

namespace lumenhall {

// Held around each populate's removal of the old children and its browse, so
// one browse runs at a time in the process. Taken before the device table lock
// and the browse target lock.
extern CriticalSection BrowseLock;

}  // namespace lumenhall

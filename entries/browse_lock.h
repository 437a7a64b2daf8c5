// The process-wide lock around each folder population's browse.
#pragma once

#include "platform/critical_section.h"

namespace lumenhall {

// Held around each populate's removal of the old children and its browse, so
// one browse runs at a time in the process. Taken before the device table lock
// and the browse target lock.
//
// Defined here, with the layer that takes it: created at load by static
// initialisation and deleted at unload. An inline variable, so it is created
// before every lock defined after it in the translation units that include
// this header (NetworkRootLock's header includes this one first: BrowseLock is
// created first and, constructed first, deleted last).
inline CriticalSection BrowseLock;

}  // namespace lumenhall

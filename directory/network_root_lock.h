// The process-wide lock around acquiring and releasing the network root.
#pragma once

#include "entries/browse_lock.h"  // first: BrowseLock is created before this lock
#include "platform/critical_section.h"

namespace lumenhall {

// Created at load after BrowseLock and deleted at unload before it: an inline
// variable defined after BrowseLock in every translation unit that defines it
// (through the include above), which orders their initialisation.
// Also serialises the root's reference count: every handle's clone, made handle
// and destruction takes it. The control point thread never takes it. Taken
// before BrowseLock (the root's end waits for a browse under way).
inline CriticalSection NetworkRootLock;

}  // namespace lumenhall

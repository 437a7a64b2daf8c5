// The process-wide lock around acquiring and releasing the network root.
#pragma once

#include "platform/critical_section.h"

namespace lumenhall {

// Created at load and deleted at unload with BrowseLock (the module owns both).
// Also serialises the root's reference count: every handle's clone, made handle
// and destruction takes it. The control point thread never takes it.
extern CriticalSection NetworkRootLock;

}  // namespace lumenhall

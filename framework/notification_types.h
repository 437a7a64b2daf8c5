// The notification types as the module uses them: all of them, and the change
// notices that forwarding entries pass on.
#pragma once

#include <cstdint>

#include "lumenhall/host.h"

namespace lumenhall {

// Type 5: a change notice that the host defines and gives meaning to. The module
// never raises it; a forwarding entry passes it on like kChildrenChanged.
constexpr int32_t kHostDefinedChange = kNotificationType5;

// The types run from kSourceDestroyed to kHostDefinedChange without a gap.
constexpr int32_t kLastNotificationType = kHostDefinedChange;

// Every type, zero-ended: what the sources of folders, items and the network root
// publish, so that they deliver everything.
constexpr int32_t kAllNotificationTypes[] = {kSourceDestroyed,   kObserverAttached,
                                             kObserverDetached,  kChildrenChanged,
                                             kHostDefinedChange, 0};

// The notices of a change of the sender's contents: what a forwarding entry
// relays from its inner entry as its own. The other types are about the link
// between the inner entry's source and the forwarding entry itself (attached,
// detached, destroyed), so they stay there.
constexpr bool IsChangeNotice(int32_t type) {
  return type == kChildrenChanged || type == kHostDefinedChange;
}

}  // namespace lumenhall

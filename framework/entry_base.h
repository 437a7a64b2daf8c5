// The component list that every entry carries.
#pragma once

#include "framework/component_list_base.h"
#include "lumenhall/host.h"

namespace lumenhall {

// Answers the three component operations of FileSystemEntry from an ordered
// list of components, in registration order (see ComponentListBase for the
// lookup and ownership rules). A derived class registers its components with
// AddComponent in its constructor and takes out its own parts (and components
// of other entries) with RemoveComponent first thing in its destructor.
class EntryBase : public ComponentListBase<FileSystemEntry> {
 protected:
  EntryBase() = default;
};

}  // namespace lumenhall

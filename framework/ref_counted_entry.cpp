/*
 * Drops one reference and destroys the entry when none is left.
 */
#include "framework/ref_counted_entry.h"

namespace lumenhall {

void RefCountedEntry::ReleaseReference() {
  if (references_ < 0) return;
  if (references_ > 0) --references_;
  if (references_ == 0) DestroyObject(this);
}

}  // namespace lumenhall

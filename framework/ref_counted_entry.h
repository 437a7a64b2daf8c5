// The reference count by which several holders share one entry.
#pragma once

#include <cstdint>

#include "framework/entry_base.h"

namespace lumenhall {

// The base of every entry class. The count starts at 1: whoever constructs
// the entry holds the first reference. A holder that keeps the entry beyond
// the call that gave it calls AddReference, and ReleaseReference (never delete)
// when it lets go. The count is a plain integer: holders on several threads
// serialise both calls under a lock of their own.
class RefCountedEntry : public EntryBase {
 public:
  void AddReference() { ++references_; }
  // A positive count drops by one; a count that is (then) 0 destroys the entry
  // through its virtual destructor. A negative count leaves the entry alone.
  void ReleaseReference();
  int32_t ReferenceCount() const { return references_; }

 protected:
  RefCountedEntry() = default;

 private:
  int32_t references_ = 1;
};

}  // namespace lumenhall

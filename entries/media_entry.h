// The base of every folder and item of the volume: a node that owns its
// children and announces changes of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/notification_source.h"
#include "framework/ref_counted_entry.h"

namespace lumenhall {

// Orders children by address, compared as unsigned numbers.
struct AddressOrder {
  bool operator()(const FileSystemEntry* a, const FileSystemEntry* b) const {
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
  }
};

// Owns a set of children in address order and answers the host's child
// enumeration from it: the cursor holds the current child itself, so the walk
// goes by address, not by the order of adding. The entry's own notification
// source is a second base and its first component.
//
// The set is a vector of pointers: children added since the last look are kept
// in the order of adding and put in address order (duplicates dropped) by the
// next operation that reads or removes, so a populate that adds many children
// sorts once, and a child costs one pointer.
//
// Destruction: the children first (each tells its own observers), then this
// entry's observers hear kSourceDestroyed; no kChildrenChanged then.
//
// No locks: whichever thread calls changes and reads the set; the host must
// not use one entry from two threads at once.
class MediaEntry : public RefCountedEntry, public NotificationSource {
 public:
  // In address order, each child once.
  using ChildSet = std::vector<FileSystemEntry*>;

  ~MediaEntry();

  // The first child, or null without children; 0.
  int32_t GetFirstChild(FileSystemEntry** cursor) override;
  // The child after the cursor's, or null after the last; 0. kEntryNotFound,
  // cursor unchanged, when the cursor does not hold a child.
  int32_t GetNextChild(FileSystemEntry** cursor) override;
  // Clears a cursor that holds a child; kEntryNotFound otherwise.
  int32_t EndEnumeration(FileSystemEntry** cursor) override;
  // kEntryNotOpen; the stream pointer is left untouched.
  int32_t OpenStream(ByteStream** stream) override;
  int64_t GetContentLength() override { return 0; }
  int32_t IsFolder() override { return 1; }

  // The flags are signed 32-bit integers, as a host passes them: any nonzero
  // value is true, 256 and 65536 too.
  //
  // Takes ownership of child (kept once however often it is added); with
  // notify, broadcasts kChildrenChanged, also when the set did not change.
  virtual void AddChild(FileSystemEntry* child, int32_t notify);
  // Takes a child out, hands its ownership back to the caller and broadcasts
  // kChildrenChanged; does nothing for an entry that is not a child.
  virtual void RemoveChild(FileSystemEntry* child);
  // With destroy, destroys every child in set order; then empties the set;
  // with notify, broadcasts kChildrenChanged, also when it was empty.
  virtual void RemoveAllChildren(int32_t destroy, int32_t notify);

  const ChildSet& Children() const {
    Order();
    return children_;
  }
  // Room for that many more children, so that adding them moves nothing.
  void ReserveChildren(size_t more) { children_.reserve(children_.size() + more); }

 protected:
  // published: zero-ended notification types the entry's source delivers.
  explicit MediaEntry(const int32_t* published);
  // The same with a list that outlives the entry, shared instead of copied.
  explicit MediaEntry(const TypeList& sharedPublished);

  void NotifyChildrenChanged();

 private:
  // Puts the children added since the last call in address order among the others.
  void Order() const;
  // Where child is in the ordered set, or end.
  ChildSet::const_iterator Find(const FileSystemEntry* child) const;

  mutable ChildSet children_;
  mutable size_t ordered_ = 0;  // children_[0, ordered_) is in address order, each once
};

}  // namespace lumenhall

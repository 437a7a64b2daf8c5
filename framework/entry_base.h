// The component list that every entry carries.
#pragma once

#include <cstdint>
#include <vector>

#include "lumenhall/host.h"

namespace lumenhall {

// Answers the three component operations of FileSystemEntry from an ordered
// list of components, in registration order.
//
// Ownership: the entry owns every component still in the list when it is
// destroyed and destroys them first to last through their virtual destructors.
// A component that is a base-class part of the entry itself, or that belongs to
// another entry, must be taken out with RemoveComponent before this destructor
// runs: destroying it here would destroy its real owner. Null slots count in
// GetComponentCount and are never called or destroyed.
//
// The list changes only while one thread owns the entry (construction,
// destruction); no locks.
class EntryBase : public FileSystemEntry {
 public:
  EntryBase(const EntryBase&) = delete;
  EntryBase& operator=(const EntryBase&) = delete;
  ~EntryBase() override;

  int32_t GetComponentCount() override;
  // Null when index is negative or not below the count.
  Component* GetComponent(int32_t index) override;
  // Walks GetComponentCount and GetComponent (through the interface, so a
  // derived class may change what they answer) from the last position down:
  // of several components with one identifier the one registered last wins.
  Component* FindComponent(uint32_t id) override;

 protected:
  EntryBase() = default;

  // Appends without looking for duplicates: register a component at most once.
  void AddComponent(Component* component);
  // Takes out the first occurrence, moving the later ones down; does not
  // destroy it. Does nothing when the component is not in the list.
  void RemoveComponent(Component* component);
  // Takes every component out of the list without destroying any.
  void RemoveAllComponents();

 private:
  std::vector<Component*> components_;
};

}  // namespace lumenhall

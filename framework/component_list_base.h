// The three component operations that entries, the driver and the volume share,
// answered from an owned list of components in registration order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lumenhall/host.h"

namespace lumenhall {

// Interface is a host interface that declares GetComponentCount, GetComponent
// and FindComponent (FileSystemEntry, FileSystemDriver, NetworkVolume).
//
// Ownership: the object owns every component still in the list when it is
// destroyed and destroys them first to last through their virtual destructors.
// A component that is a base-class part of the object itself, or that belongs
// to another object, must be taken out with RemoveComponent before this
// destructor runs. Null slots count in GetComponentCount and are never called.
//
// The list changes only while one thread owns the object (construction,
// destruction); no locks.
template <typename Interface>
class ComponentListBase : public Interface {
 public:
  ComponentListBase(const ComponentListBase&) = delete;
  ComponentListBase& operator=(const ComponentListBase&) = delete;
  ~ComponentListBase() {
    // Moved out first, so that a component's destructor never sees the list half walked.
    std::vector<Component*> owned;
    owned.swap(components_);
    for (Component* component : owned) DestroyObject(component);
  }

  int32_t GetComponentCount() override { return static_cast<int32_t>(components_.size()); }

  // Null when index is negative or not below the count.
  Component* GetComponent(int32_t index) override {
    if (index < 0 || index >= static_cast<int32_t>(components_.size())) return nullptr;
    return components_[index];
  }

  // Walks GetComponentCount and GetComponent (through the interface, so a
  // derived class may change what they answer) from the last position down: of
  // several components with one identifier the one registered last wins.
  Component* FindComponent(uint32_t id) override {
    for (int32_t i = this->GetComponentCount() - 1; i >= 0; --i) {
      Component* component = this->GetComponent(i);
      if (component != nullptr && component->GetId() == id) return component;
    }
    return nullptr;
  }

 protected:
  ComponentListBase() = default;

  // Room for that many components, so that registering them allocates once.
  void ReserveComponents(size_t count) { components_.reserve(count); }

  // Appends without looking for duplicates: register a component at most once.
  void AddComponent(Component* component) { components_.push_back(component); }

  // Takes out the first occurrence, moving the later ones down; does not destroy it.
  void RemoveComponent(Component* component) {
    auto found = std::find(components_.begin(), components_.end(), component);
    if (found != components_.end()) components_.erase(found);
  }

  // Takes every component out of the list without destroying any.
  void RemoveAllComponents() { components_.clear(); }

 private:
  std::vector<Component*> components_;
};

}  // namespace lumenhall

/*
 * Keeps an entry's components as an ordered list of pointers, finds them by index or identifier,
 * and deletes those still listed when the entry is destroyed.
 */
#include "framework/entry_base.h"

#include <algorithm>

namespace lumenhall {

EntryBase::~EntryBase() {
  // Moved out first, so that a component's destructor never sees the list half
  // walked.
  std::vector<Component*> owned;
  owned.swap(components_);
  for (Component* component : owned) delete component;
}

int32_t EntryBase::GetComponentCount() {
  return static_cast<int32_t>(components_.size());
}

Component* EntryBase::GetComponent(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(components_.size())) return nullptr;
  return components_[index];
}

Component* EntryBase::FindComponent(uint32_t id) {
  // With identifiers 7, 9, 7 in the list, a search for 7 returns the component at index 2.
  for (int32_t i = GetComponentCount() - 1; i >= 0; --i) {
    Component* component = GetComponent(i);
    if (component != nullptr && component->GetId() == id) return component;
  }
  return nullptr;
}

void EntryBase::AddComponent(Component* component) {
  components_.push_back(component);
}

void EntryBase::RemoveComponent(Component* component) {
  auto found = std::find(components_.begin(), components_.end(), component);
  // A component that is not listed changes nothing; erasing at end() would be undefined behaviour.
  if (found != components_.end()) components_.erase(found);
}

void EntryBase::RemoveAllComponents() {
  components_.clear();
}

}  // namespace lumenhall

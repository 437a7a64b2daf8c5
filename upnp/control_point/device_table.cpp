/*
 * Answers from one ordered map who holds a UDN and which entry must make room for a newcomer.
 * EntryToEvict only names a victim; the caller erases it before adding. The map sorts by UDN first
 * and sender second, so the entries of one UDN lie side by side and a short scan visits them.
 * Whether device is set decides an entry's kind.
 */
#include "upnp/control_point/device_table.h"

namespace lumenhall {

DeviceTable::Entry* DeviceTable::Find(const Key& key) {
  auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second;
}

const std::pair<const DeviceTable::Key, DeviceTable::Entry>* DeviceTable::DeviceOf(
    const std::string& udn) const {
  // The empty sender sorts before any other, so lower_bound lands on the UDN's first entry.
  for (auto it = entries_.lower_bound(Key(udn, "")); it != entries_.end() && it->first.first == udn;
       ++it) {
    if (it->second.device != nullptr) return &*it;
  }
  return nullptr;
}

const std::pair<const DeviceTable::Key, DeviceTable::Entry>* DeviceTable::OtherSender(
    const std::string& udn, const std::string& sender) const {
  const std::pair<const Key, Entry>* device = DeviceOf(udn);
  if (device != nullptr) return device->first.second != sender ? device : nullptr;
  for (auto it = entries_.lower_bound(Key(udn, "")); it != entries_.end() && it->first.first == udn;
       ++it) {
    if (it->first.second != sender) return &*it;
  }
  return nullptr;
}

bool DeviceTable::OlderAnsweredClaim(const Key& key) const {
  auto own = entries_.find(key);
  if (own == entries_.end()) return false;
  const std::string& udn = key.first;
  for (auto it = entries_.lower_bound(Key(udn, "")); it != entries_.end() && it->first.first == udn;
       ++it) {
    const Entry& other = it->second;
    // Of claims with order 5 and 8, only 8 can be made to wait, and only once 5 has answered; two
    // answered claims never wait for each other.
    if (it->first.second != key.second && other.device == nullptr && other.answered &&
        other.order < own->second.order) {
      return true;
    }
  }
  return false;
}

std::vector<DeviceTable::Key> DeviceTable::OtherClaims(const std::string& udn,
                                                       const std::string& sender) const {
  std::vector<Key> claims;
  for (auto it = entries_.lower_bound(Key(udn, "")); it != entries_.end() && it->first.first == udn;
       ++it) {
    if (it->first.second != sender && it->second.device == nullptr) claims.push_back(it->first);
  }
  return claims;
}

DeviceTable::Entry& DeviceTable::Add(const Key& key) {
  Entry& entry = entries_[key];
  // Both stamps get the same number, as MarkHeard advances next_ after using it. Calling this for
  // a key already present would cost it its seniority.
  entry.order = next_;
  MarkHeard(entry);
  return entry;
}

void DeviceTable::Erase(const Key& key) {
  // device is a raw pointer, so the reference it stands for is not released here.
  entries_.erase(key);
}

bool DeviceTable::EntryToEvict(const std::string& sender, bool device, bool pinned, Key* victim,
                               bool* refused) const {
  *refused = false;
  size_t total = 0;
  std::map<std::string, size_t> held;  // entries of the kind per sender, pinned ones left out
  for (const auto& [key, entry] : entries_) {
    if ((entry.device != nullptr) != device) continue;
    ++total;
    if (!entry.pinned) ++held[key.second];
  }
  // With perSender 16, a sender holding 16 is full and one holding 15 is not, as the newcomer is
  // not yet counted.
  const bool senderFull = !pinned && held[sender] >= limits_.perSender;
  const bool tableFull = total >= (device ? limits_.devices : limits_.claims);
  if (!senderFull && !tableFull) return false;
  // The least worth keeping: of the sender itself when at its share, else of a sender holding
  // the most; then one with no read under way; then the stalest.
  auto lessWorth = [&held](const std::pair<const Key, Entry>& a,
                           const std::pair<const Key, Entry>& b) {
    // at() finds both senders, since only unpinned entries of this kind get here and each was
    // counted above.
    size_t heldA = held.at(a.first.second), heldB = held.at(b.first.second);
    if (heldA != heldB) return heldA > heldB;
    bool idleA = a.second.fetch == 0, idleB = b.second.fetch == 0;
    if (idleA != idleB) return idleA;
    return a.second.heard < b.second.heard;
  };
  const std::pair<const Key, Entry>* chosen = nullptr;
  for (const auto& candidate : entries_) {
    const Entry& entry = candidate.second;
    if ((entry.device != nullptr) != device || entry.pinned) continue;
    if (senderFull && candidate.first.second != sender) continue;
    if (chosen == nullptr || lessWorth(candidate, *chosen)) chosen = &candidate;
  }
  if (chosen == nullptr) {
    *refused = true;
    return false;
  }
  *victim = chosen->first;
  return true;
}

size_t DeviceTable::DeviceCount() const {
  size_t count = 0;
  for (const auto& [key, entry] : entries_) count += entry.device != nullptr ? 1 : 0;
  return count;
}

size_t DeviceTable::ClaimCount() const {
  return entries_.size() - DeviceCount();
}

}  // namespace lumenhall

/*
 * Keeps one counted device reference per stored UDN: replacement, removal and destruction each
 * give back through the stack the reference that Add took.
 */
#include "directory/device_table.h"

namespace lumenhall {

DeviceTable::~DeviceTable() {
  for (auto& entry : devices_) stack_.ReleaseDevice(entry.second);
}

void DeviceTable::Add(const std::string& udn, MediaServerDevice* device) {
  ScopedSection locked(lock_);
  // Taken before the old one is released, so adding the same device again raises its count and
  // then lowers it, without passing through zero.
  stack_.AddDeviceReference(device);
  auto [position, added] = devices_.emplace(udn, device);
  if (!added) {
    stack_.ReleaseDevice(position->second);
    position->second = device;
  }
}

void DeviceTable::Remove(const std::string& udn) {
  ScopedSection locked(lock_);
  auto found = devices_.find(udn);
  if (found == devices_.end()) return;
  stack_.ReleaseDevice(found->second);
  devices_.erase(found);
}

MediaServerDevice* DeviceTable::Find(const std::string& udn) {
  ScopedSection locked(lock_);
  auto found = devices_.find(udn);
  return found == devices_.end() ? nullptr : found->second;
}

}  // namespace lumenhall

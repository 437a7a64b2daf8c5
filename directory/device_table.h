// The media servers on the network by UDN, as the device sink last reported them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "directory/control_point_stack.h"
#include "platform/critical_section.h"

namespace lumenhall {

// Keys are UDNs as UTF-8 bytes, compared byte for byte. The table holds one
// device reference per entry, dropped when the entry goes or the table dies.
//
// Threads: the device sink (control point thread) adds and removes; SelectServer
// (a host thread) looks up. Every operation takes Lock(), which a caller may
// hold across several of them (SelectServer does, before the browse target lock).
class DeviceTable {
 public:
  explicit DeviceTable(ControlPointStack& stack) : stack_(stack) {}
  DeviceTable(const DeviceTable&) = delete;
  DeviceTable& operator=(const DeviceTable&) = delete;
  ~DeviceTable();

  // Takes a reference on the device; a present key has its device replaced (and
  // that device's reference dropped).
  void Add(const std::string& udn, MediaServerDevice* device);
  // Drops the entry and its reference; an absent key does nothing.
  void Remove(const std::string& udn);
  // The device, or null. Valid while the caller holds Lock() or a reference.
  MediaServerDevice* Find(const std::string& udn);

  CriticalSection& Lock() { return lock_; }

 private:
  ControlPointStack& stack_;
  CriticalSection lock_;
  std::map<std::string, MediaServerDevice*> devices_;  // guarded by lock_
};

}  // namespace lumenhall

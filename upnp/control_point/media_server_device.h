// A media server as the control point knows it: the MediaServer device of a description (the
// root device or an embedded one) with its services. Reference counted; handed to the device
// sink and kept by whoever took a reference.
//
// Threads: AddDeviceReference, ReleaseDevice and FindService may be called on any thread; the
// fields are fixed at construction. `gone_` belongs to the loop thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "upnp/content_directory/content_directory.h"
#include "upnp/description/device_description.h"

namespace lumenhall {

class MediaServerDevice;
struct ControlPointLink;

// One service of a device. Lives as long as its device; compare by pointer.
struct ContentDirectoryService {
  std::string serviceType;
  std::string serviceId;
  std::string controlURL;  // absolute http URL, or empty when the description gave none usable
  std::string eventSubURL;
  std::string SCPDURL;
  MediaServerDevice* device = nullptr;
};

class MediaServerDevice {
 public:
  // Texts as the description gave them (UTF-8).
  const std::string UDN;  // without the "uuid:" prefix
  const std::string friendlyName;
  const std::string deviceType;
  const std::string location;                           // the description's URL
  const std::vector<ContentDirectoryService> services;  // in description order

  MediaServerDevice(const MediaServerDevice&) = delete;
  MediaServerDevice& operator=(const MediaServerDevice&) = delete;

 private:
  friend class MediaServerControlPoint;
  friend void AddDeviceReference(MediaServerDevice* device);
  friend void ReleaseDevice(MediaServerDevice* device);
  friend void InvokeBrowse(ContentDirectoryService* service, const BrowseArguments& arguments,
                           uintptr_t user);

  // The count starts at 1, the control point's own reference.
  MediaServerDevice(const DeviceDescription& description, std::string location,
                    std::shared_ptr<ControlPointLink> link);
  ~MediaServerDevice() = default;
  static std::vector<ContentDirectoryService> CopyServices(const DeviceDescription& description);

  std::atomic<int32_t> references_{1};
  const std::shared_ptr<ControlPointLink> link_;
  bool gone_ = false;  // loop thread: the departure has been reported
};

// One more reference; the device stays valid until the matching ReleaseDevice. Null does nothing.
void AddDeviceReference(MediaServerDevice* device);
// One reference less; the last one frees the device and its services. Null does nothing.
void ReleaseDevice(MediaServerDevice* device);
// The first service of the device whose type is `serviceType` with a version of at least the
// one asked ("...:ContentDirectory:2" answers "...:ContentDirectory:1"), or null.
ContentDirectoryService* FindService(MediaServerDevice* device, std::string_view serviceType);

}  // namespace lumenhall

/*
 * Copies a parsed description into a device record that is shared by reference count. The
 * constructor fills the services and links them back to the device, and the last ReleaseDevice
 * deletes both together.
 */
#include "upnp/control_point/media_server_device.h"

namespace lumenhall {

MediaServerDevice::MediaServerDevice(const DeviceDescription& description, std::string location,
                                     std::shared_ptr<ControlPointLink> link)
    : UDN(description.UDN),
      friendlyName(description.friendlyName),
      deviceType(description.deviceType),
      location(std::move(location)),
      services(CopyServices(description)),
      link_(std::move(link)) {
  // The records point back at their device; `services` never changes after this.
  for (const ContentDirectoryService& service : services) {
    // Set only now because CopyServices is static and knows no device; the vector is never resized
    // later, so service addresses stay valid.
    const_cast<ContentDirectoryService&>(service).device = this;
  }
}

std::vector<ContentDirectoryService> MediaServerDevice::CopyServices(
    const DeviceDescription& description) {
  std::vector<ContentDirectoryService> copies;
  copies.reserve(description.services.size());
  for (const ServiceDescription& service : description.services) {
    ContentDirectoryService copy;
    copy.serviceType = service.serviceType;
    copy.serviceId = service.serviceId;
    copy.controlURL = service.controlURL;
    copy.eventSubURL = service.eventSubURL;
    copy.SCPDURL = service.SCPDURL;
    copies.push_back(std::move(copy));
  }
  return copies;
}

void AddDeviceReference(MediaServerDevice* device) {
  if (device != nullptr) device->references_.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseDevice(MediaServerDevice* device) {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // acquire-release order makes other threads' earlier use of the device finish before the delete.
  if (device != nullptr && device->references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete device;
  }
}

ContentDirectoryService* FindService(MediaServerDevice* device, std::string_view serviceType) {
  if (device == nullptr) return nullptr;
  for (const ContentDirectoryService& service : device->services) {
    if (TypeVersionAtLeast(service.serviceType, serviceType)) {
      // No reference is added: the pointer is good only while the caller's own lasts.
      return const_cast<ContentDirectoryService*>(&service);
    }
  }
  return nullptr;
}

}  // namespace lumenhall

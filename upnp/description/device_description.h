// Device descriptions: the XML at a device's LOCATION, with its root device, embedded devices
// and services, every service URL made absolute.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "upnp/xml/xml_parser.h"

namespace lumenhall {

constexpr size_t kMaxDescriptionSize = 1024 * 1024;
constexpr int kMaxEmbeddedDeviceDepth = 8;   // deviceList levels below the root device
constexpr size_t kMaxDescribedDevices = 64;  // root and embedded, in all
constexpr size_t kMaxDescribedServices = 256;
constexpr size_t kMaxDescriptionField = 4096;  // longer texts are kept empty

struct ServiceDescription {
  std::string serviceType;  // e.g. "urn:schemas-upnp-org:service:ContentDirectory:1"
  std::string serviceId;
  // Absolute http URLs, resolved against URLBase, or LOCATION when there is no usable URLBase;
  // empty when absent, when they do not resolve to an http URL, or when the origin rule
  // refuses them for a server whose description came from LOCATION (platform/url_origin.h:
  // this machine or a link-local network only for a server there; the unspecified address is
  // LOCATION's host). A URLBase that the rule refuses counts as absent. Refusals are traced.
  std::string controlURL;
  std::string eventSubURL;
  std::string SCPDURL;
};

struct DeviceDescription {
  std::string deviceType;
  std::string friendlyName;
  std::string UDN;  // without the "uuid:" prefix
  std::string manufacturer;
  std::string modelName;
  std::vector<ServiceDescription> services;        // in document order
  std::vector<DeviceDescription> embeddedDevices;  // in document order
};

// Parses a description fetched from `location` (an http URL) into its root device.
// kOk with the root device filled; kTooLarge beyond kMaxDescriptionSize or the device and service
// limits; kInvalid when there is no root device or `location` is not an http URL; otherwise the
// XML failure. Elements are matched in the device namespace (or no namespace, which some
// servers use); unknown elements are skipped.
XmlStatus ParseDeviceDescription(std::string_view xml, std::string_view location,
                                 DeviceDescription* root);

// True when `offered` is `wanted` with a version of at least the one asked:
// "urn:schemas-upnp-org:service:ContentDirectory:2" satisfies "...:ContentDirectory:1".
// The part before the last ":" must match exactly; both versions must be decimal numbers.
bool TypeVersionAtLeast(std::string_view offered, std::string_view wanted);

// The first device, in document order from `root` itself through all embedded devices, whose
// type satisfies `deviceType` (TypeVersionAtLeast); null when none does.
const DeviceDescription* FindDeviceDescription(const DeviceDescription& root,
                                               std::string_view deviceType);

// The first service of `device` (not of its embedded devices) whose type satisfies
// `serviceType`; null when none does.
const ServiceDescription* FindServiceDescription(const DeviceDescription& device,
                                                 std::string_view serviceType);

}  // namespace lumenhall

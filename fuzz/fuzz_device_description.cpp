// Any description document: parsed without a fault, then searched as the stack does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upnp/content_directory/content_directory.h"
#include "upnp/description/device_description.h"
#include "upnp/ssdp/ssdp_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  lumenhall::DeviceDescription root;
  // The document URL is fixed, so the outcome depends on the input bytes alone; root is searched
  // only after kOk, not after a refused parse.
  if (lumenhall::ParseDeviceDescription(xml, "http://10.0.0.2:8200/rootDesc.xml", &root) ==
      lumenhall::XmlStatus::kOk) {
    const lumenhall::DeviceDescription* server =
        lumenhall::FindDeviceDescription(root, lumenhall::kMediaServerDeviceType);
    // Null means no device matched, and the service search takes a reference, so it is then
    // skipped.
    if (server != nullptr) {
      lumenhall::FindServiceDescription(*server, lumenhall::kContentDirectoryServiceType);
    }
  }
  return 0;
}

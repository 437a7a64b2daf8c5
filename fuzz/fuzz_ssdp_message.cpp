// Any datagram: parsed without a fault, and its LOCATION checked and resolved as the stack does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upnp/net/url.h"
#include "upnp/ssdp/ssdp_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  lumenhall::SsdpMessage message;
  if (lumenhall::ParseSsdpMessage(datagram, &message)) {
    lumenhall::LocationMatchesSender(message.location, "10.0.0.2");
    lumenhall::ResolveUrl(message.location, message.usn);
    lumenhall::ResolveUrl("http://10.0.0.2:8200/a/b", message.location);
  }
  return 0;
}

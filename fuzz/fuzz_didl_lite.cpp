// Any DIDL-Lite document: parsed without a fault; every media class code prints.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "upnp/content_directory/didl_lite.h"
#include "upnp/content_directory/media_class.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  std::vector<lumenhall::ContentObject> objects;
  lumenhall::ParseDidlLite(document, &objects);
  for (const lumenhall::ContentObject& object : objects) {
    lumenhall::MediaClassCodeText(object.mediaClass);
    lumenhall::MediaClassCode(object.title);
  }
  return 0;
}

// Any Browse answer body: parsed without a fault, whole and in pieces (the first byte chooses
// the piece size, as a transfer would deliver it), with the same outcome both ways.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/upnp/browse_soap.h"
#include "platform/upnp/media_class.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  const auto whole = lumenhall::ParseBrowseAnswer(body);
  lumenhall::BrowseAnswerParser parser;
  for (size_t at = 0; at < body.size(); at += piece) {
    const size_t count = body.size() - at < piece ? body.size() - at : piece;
    if (!parser.Feed(body.data() + at, count)) break;
  }
  const auto pieces = parser.Finish();
  if (whole->error != pieces->error || whole->objects.size() != pieces->objects.size()) abort();
  for (const lumenhall::ContentObject& object : whole->objects) {
    lumenhall::MediaClassCodeText(object.mediaClass);
  }
  return 0;
}

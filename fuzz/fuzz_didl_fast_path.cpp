// Any DIDL-Lite text (the first byte chooses the piece size): read by the fast path, whole and
// in pieces, and by expat alone; aborts unless all three give the same status and the same
// records, object by object and field by field. After a failure the records kept before it are
// compared only for the whole text: expat itself hands on the text before a fault or not
// depending on where its pieces end, while fed whole it gets the text from the fast path at a
// place between two elements.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "upnp/content_directory/didl_lite.h"

namespace {

lumenhall::XmlStatus ParseInPieces(std::string_view text, size_t piece,
                                   std::vector<lumenhall::ContentObject>* objects) {
  lumenhall::DidlLiteParser parser(objects, lumenhall::DidlReading::kFastPath);
  for (size_t at = 0; at < text.size(); at += piece) {
    const size_t count = text.size() - at < piece ? text.size() - at : piece;
    const lumenhall::XmlStatus status = parser.Feed(text.substr(at, count));
    if (status != lumenhall::XmlStatus::kOk) return status;
  }
  return parser.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 128;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  using lumenhall::DidlReading;

  std::vector<lumenhall::ContentObject> reference;
  const auto expected = lumenhall::ParseDidlLite(text, &reference, DidlReading::kExpatOnly);
  std::vector<lumenhall::ContentObject> whole;
  if (lumenhall::ParseDidlLite(text, &whole, DidlReading::kFastPath) != expected) abort();
  if (whole != reference) abort();
  std::vector<lumenhall::ContentObject> pieces;
  if (ParseInPieces(text, piece, &pieces) != expected) abort();
  if (expected == lumenhall::XmlStatus::kOk && pieces != reference) abort();
  return 0;
}

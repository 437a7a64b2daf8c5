// Any Browse answer body (the first byte chooses the piece size, as a transfer would deliver
// it): parsed strictly without a fault, and with the same outcome, record by record and field
// by field, whole and in pieces, with the Result decoded by the scanner and by expat alone.
// Aborts when two of the four parses differ. (The recovering pass: fuzz_salvage.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "upnp/content_directory/browse_soap.h"
#include "upnp/content_directory/media_class.h"

namespace {

std::unique_ptr<lumenhall::BrowseResult> ParseInPieces(std::string_view body, size_t piece,
                                                       lumenhall::ResultDecoding decoding) {
  lumenhall::BrowseAnswerParser parser(decoding, lumenhall::OnDamage::kFail);
  for (size_t at = 0; at < body.size(); at += piece) {
    const size_t count = body.size() - at < piece ? body.size() - at : piece;
    if (!parser.Feed(body.data() + at, count)) break;
  }
  return parser.Finish();
}

bool Same(const lumenhall::BrowseResult& a, const lumenhall::BrowseResult& b) {
  return a.error == b.error && a.objects == b.objects && a.parsedCount == b.parsedCount &&
         a.NumberReturned == b.NumberReturned && a.TotalMatches == b.TotalMatches &&
         a.UpdateID == b.UpdateID;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  using lumenhall::ResultDecoding;

  using lumenhall::OnDamage;
  const auto whole = lumenhall::ParseBrowseAnswer(body, ResultDecoding::kScanner, OnDamage::kFail);
  if (!Same(*whole, *ParseInPieces(body, piece, ResultDecoding::kScanner))) abort();
  if (!Same(*whole,
            *lumenhall::ParseBrowseAnswer(body, ResultDecoding::kExpatOnly, OnDamage::kFail))) {
    abort();
  }
  if (!Same(*whole, *ParseInPieces(body, piece, ResultDecoding::kExpatOnly))) abort();
  for (const lumenhall::ContentObject& object : whole->objects) {
    lumenhall::MediaClassCodeText(object.mediaClass);
  }
  return 0;
}

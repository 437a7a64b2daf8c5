// The recovering pass against the strict parse. The first byte chooses the piece size (low six
// bits) and the level: a Browse answer body (high bit set) or DIDL-Lite text.
//
// On every input the strict parse accepts, the recovering reader alone gives exactly the same
// records and repairs nothing, and the parser that recovers (the way answers are read) gives
// the same records too, whole and in pieces. On every other input the recovering parser ends
// without a fault, within its bounds, with the same outcome however the text is cut. Aborts
// when any of that does not hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "upnp/content_directory/browse_soap.h"
#include "upnp/content_directory/didl_lite.h"

namespace {

using lumenhall::BrowseResult;
using lumenhall::ContentObject;
using lumenhall::DidlReading;
using lumenhall::OnDamage;
using lumenhall::ResultDecoding;
using lumenhall::XmlStatus;

struct Didl {
  XmlStatus status;
  std::vector<ContentObject> objects;
  uint32_t repaired;
  uint32_t dropped;
  bool damaged;
};

Didl ParseDidl(std::string_view text, size_t piece, DidlReading reading, OnDamage onDamage) {
  Didl didl{XmlStatus::kOk, {}, 0, 0, false};
  lumenhall::DidlLiteParser parser(&didl.objects, reading, onDamage);
  for (size_t at = 0; at < text.size() && didl.status == XmlStatus::kOk; at += piece) {
    didl.status = parser.Feed(text.substr(at, piece));
  }
  if (didl.status == XmlStatus::kOk) didl.status = parser.Finish();
  didl.repaired = parser.RepairedObjects();
  didl.dropped = parser.DroppedObjects();
  didl.damaged = parser.Damaged();
  return didl;
}

std::unique_ptr<BrowseResult> ParseAnswer(std::string_view body, size_t piece,
                                          ResultDecoding decoding, OnDamage onDamage) {
  lumenhall::BrowseAnswerParser parser(decoding, onDamage);
  for (size_t at = 0; at < body.size(); at += piece) {
    const size_t count = body.size() - at < piece ? body.size() - at : piece;
    if (!parser.Feed(body.data() + at, count)) break;
  }
  return parser.Finish();
}

bool Same(const BrowseResult& a, const BrowseResult& b) {
  return a.error == b.error && a.objects == b.objects && a.parsedCount == b.parsedCount &&
         a.NumberReturned == b.NumberReturned && a.TotalMatches == b.TotalMatches &&
         a.UpdateID == b.UpdateID && a.repairedObjects == b.repairedObjects &&
         a.droppedObjects == b.droppedObjects;
}

void CheckDidl(std::string_view text, size_t piece) {
  const Didl strict = ParseDidl(text, text.size() + 1, DidlReading::kFastPath, OnDamage::kFail);
  const Didl recovered =
      ParseDidl(text, text.size() + 1, DidlReading::kFastPath, OnDamage::kRecover);
  const Didl cut = ParseDidl(text, piece, DidlReading::kFastPath, OnDamage::kRecover);
  if (strict.status == XmlStatus::kOk) {
    const Didl alone =
        ParseDidl(text, text.size() + 1, DidlReading::kRecovering, OnDamage::kRecover);
    if (alone.status != XmlStatus::kOk || alone.objects != strict.objects || alone.damaged) {
      abort();
    }
    if (recovered.status != XmlStatus::kOk || recovered.objects != strict.objects ||
        recovered.damaged) {
      abort();
    }
  }
  if (cut.status != recovered.status || cut.objects != recovered.objects ||
      cut.repaired != recovered.repaired || cut.dropped != recovered.dropped) {
    abort();
  }
}

void CheckAnswer(std::string_view body, size_t piece) {
  const auto strict = lumenhall::ParseBrowseAnswer(body, ResultDecoding::kScanner, OnDamage::kFail);
  const auto recovered = lumenhall::ParseBrowseAnswer(body);
  const auto cut = ParseAnswer(body, piece, ResultDecoding::kScanner, OnDamage::kRecover);
  if (strict->error == lumenhall::kBrowseOk) {
    const auto alone = lumenhall::ParseBrowseAnswer(body, ResultDecoding::kRecovering);
    if (!Same(*strict, *alone) || !Same(*strict, *recovered)) abort();
  }
  if (!Same(*cut, *recovered)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + (data[0] & 0x3F);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 0x80) != 0) {
    CheckAnswer(text, piece);
  } else {
    CheckDidl(text, piece);
  }
  return 0;
}

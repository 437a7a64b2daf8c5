#include "directory/content_records.h"

#include <algorithm>
#include <string>
#include <utility>

#include "directory/resource_details.h"
#include "text/conversions.h"
#include "upnp/content_directory/media_class.h"

namespace lumenhall {

namespace {

// UTF-8 to UTF-16 as WideFromNarrow converts it (ending at the first zero); the short ASCII
// texts that make up most of an answer go straight into a string of their size, since a
// record's texts are kept as they are for as long as the folder holds it.
WideString Utf16(const std::string& text) {
  constexpr size_t kShort = 256;
  if (text.size() < kShort) {
    char16_t units[kShort];
    size_t n = 0;
    for (; n < text.size(); ++n) {
      const unsigned char byte = static_cast<unsigned char>(text[n]);
      if (byte >= 0x80) break;
      if (byte == 0) return WideString(WideString::Fitted(), units, static_cast<int32_t>(n));
      units[n] = byte;
    }
    if (n == text.size()) return WideString(WideString::Fitted(), units, static_cast<int32_t>(n));
  }
  return WideFromNarrow(kCodePageUtf8, text.c_str(), static_cast<int32_t>(text.size()));
}

// The third token of a protocolInfo split at ":" with empty tokens skipped
// ("http-get:*:audio/mpeg:*" gives "audio/mpeg").
std::string MimeTypeOf(const std::string& protocolInfo) {
  int token = 0;
  size_t start = 0;
  while (start <= protocolInfo.size()) {
    size_t end = protocolInfo.find(':', start);
    if (end == std::string::npos) end = protocolInfo.size();
    if (end > start && ++token == 3) return protocolInfo.substr(start, end - start);
    start = end + 1;
  }
  return "application/octet-stream";
}

const ContentResource* ChooseResource(const std::vector<ContentResource>& resources) {
  for (const ContentResource& resource : resources) {
    if (resource.URI.compare(0, 7, "http://") == 0) return &resource;
  }
  return resources.empty() ? nullptr : &resources.front();
}

// The most RecordTextBytes can count for the record of the object: a text has no
// more UTF-16 units than its UTF-8 bytes.
size_t TextBytesAtMost(const ContentObject& object, size_t udnUnits) {
  constexpr size_t kClassTextMost = 128;  // past the longest class text
  constexpr size_t kSizeTextMost = 24;    // the digits of a size, or "0"
  constexpr size_t kMimeTypeMost = 24;    // "application/octet-stream" when none is named
  size_t units = udnUnits + object.id.size() + object.title.size() + object.creator.size() +
                 kClassTextMost + kSizeTextMost + kMimeTypeMost;
  size_t resourceMost = 0;
  for (const ContentResource& resource : object.resources) {
    resourceMost = std::max(resourceMost, resource.URI.size() + resource.protocolInfo.size());
  }
  return (units + resourceMost) * sizeof(char16_t) + ResourceDetailBytesAtMost(object);
}

}  // namespace

MediaObjectRecord ServerRecord(const std::string& udn, const std::string& friendlyName) {
  MediaObjectRecord record;
  record.SetServerUdn(Utf16(udn).Text());
  record.SetTitle(Utf16(friendlyName).Text());
  record.SetObjectId(u"0");
  return record;
}

MediaObjectRecord ContentRecord(const ContentObject& object, const char16_t* serverUdn) {
  const ContentResource* resource = ChooseResource(object.resources);
  MediaObjectRecord record(
      WideString(WideString::Fitted(), serverUdn, WideString::UnitLength(serverUdn)),
      resource != nullptr ? Utf16(resource->URI) : WideString(), Utf16(object.title),
      Utf16(object.id),
      resource != nullptr ? Utf16(std::to_string(resource->size)) : WideString(u"0"),
      resource != nullptr ? Utf16(MimeTypeOf(resource->protocolInfo)) : WideString(),
      Utf16(MediaClassCodeText(object.mediaClass)), Utf16(object.creator),
      MediaClassBase(object.mediaClass) == kMediaClassContainer ? 1 : 0);
  KeepResourceDetails(object, resource, record);
  return record;
}

NarrowString MediaClassText(uint32_t code) {
  return NarrowString(MediaClassCodeText(code).c_str());
}

size_t RecordTextBytes(const MediaObjectRecord& record) {
  const WideString* texts[] = {record.GetServerUdn(), record.GetTitle(),    record.GetResourceUrl(),
                               record.GetSizeText(),  record.GetMimeType(), record.GetObjectId(),
                               record.GetCreator(),   record.GetClassText()};
  size_t units = 0;
  for (const WideString* text : texts) units += static_cast<size_t>(text->Length());
  return units * sizeof(char16_t) + DetailTextBytes(record);
}

size_t ContentPages::ReserveFor(const BrowseResult& answer, size_t inList) const {
  // What the server says is still to come, within the folder bound and within
  // kReserveAhead times what it has sent so far, so that a server that claims far
  // more than it sends gets no more room than its own answers would take.
  const uint64_t sent = uint64_t{received_} + answer.objects.size();
  const uint64_t claimed = answer.TotalMatches > received_ ? answer.TotalMatches - received_ : 0;
  uint64_t room = std::max<uint64_t>(claimed, answer.objects.size());
  room = std::min<uint64_t>(room, limits_.objects - kept_);
  room = std::min<uint64_t>(room, sent * kReserveAhead);
  return inList + static_cast<size_t>(room);
}

bool ContentPages::Add(const BrowseResult& answer, std::vector<MediaObjectRecord>& out) {
  Take(answer);
  return Append(answer, out);
}

bool ContentPages::Take(const BrowseResult& answer) {
  bool fresh = false;
  for (const ContentObject& object : answer.objects) {
    if (object.id.empty() || seen_.insert(object.id).second) fresh = true;
  }
  fresh_ = fresh;
  more_ = false;
  if (!fresh) return false;
  // The room Append makes, counted from what was received before this answer.
  room_ = ReserveFor(answer, 0);
  // The server's own count of what it returned is where it expects the next
  // request to start, whatever our parser kept of it.
  const uint64_t returned =
      answer.NumberReturned != 0 ? answer.NumberReturned : answer.objects.size();
  received_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{received_} + returned, UINT32_MAX));
  more_ = !limitReached_ && answer.TotalMatches > 0 && received_ < answer.TotalMatches;
  withinBound_ = kept_ + answer.objects.size() <= limits_.objects;
  size_t textBytes = textBytes_;
  for (const ContentObject& object : answer.objects) {
    if (!withinBound_) break;
    textBytes += TextBytesAtMost(object, serverUdn_.Length());
    withinBound_ = textBytes <= limits_.textBytes;
  }
  return more_;
}

bool ContentPages::Append(const BrowseResult& answer, std::vector<MediaObjectRecord>& out) {
  if (!fresh_) return false;  // dropped
  const size_t wanted = out.size() + room_;
  if (wanted > out.capacity()) {
    // At least doubled within the folder bound, so that many small answers do not
    // move the records again for each one.
    const size_t most = out.size() + (limits_.objects - kept_);
    out.reserve(std::max(wanted, std::min(out.capacity() * 2, most)));
  }
  for (const ContentObject& object : answer.objects) {
    if (kept_ >= limits_.objects) {
      limitReached_ = true;
      break;
    }
    MediaObjectRecord record = ContentRecord(object, serverUdn_.Text());
    const size_t bytes = RecordTextBytes(record);
    if (bytes > limits_.textBytes - textBytes_) {
      limitReached_ = true;
      break;
    }
    textBytes_ += bytes;
    ++kept_;
    out.push_back(std::move(record));
  }
  return more_ && !limitReached_;
}

}  // namespace lumenhall

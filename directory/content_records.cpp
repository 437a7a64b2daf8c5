#include "directory/content_records.h"

#include <algorithm>
#include <cinttypes>

#include "platform/upnp/media_class.h"
#include "text/conversions.h"

namespace lumenhall {

namespace {

WideString Utf16(const std::string& text) {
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

}  // namespace

MediaObjectRecord ServerRecord(const std::string& udn, const std::string& friendlyName) {
  MediaObjectRecord record;
  record.SetServerUdn(Utf16(udn).Text());
  record.SetTitle(Utf16(friendlyName).Text());
  record.SetObjectId(u"0");
  return record;
}

MediaObjectRecord ContentRecord(const ContentObject& object, const char16_t* serverUdn) {
  MediaObjectRecord record;
  record.SetContainerFlag(MediaClassBase(object.mediaClass) == kMediaClassContainer ? 1 : 0);
  record.SetObjectId(Utf16(object.id).Text());
  record.SetServerUdn(serverUdn);
  record.SetTitle(Utf16(object.title).Text());
  record.SetCreator(Utf16(object.creator).Text());
  NarrowString classText = MediaClassText(object.mediaClass);
  record.SetClassText(WideFromNarrow(kCodePageUtf8, classText.Text()).Text());
  if (const ContentResource* resource = ChooseResource(object.resources)) {
    NarrowString size;
    FormatString(size, "%" PRId64, resource->size);
    record.SetResourceUrl(Utf16(resource->URI).Text());
    record.SetSizeText(WideFromNarrow(kCodePageUtf8, size.Text()).Text());
    record.SetMimeType(Utf16(MimeTypeOf(resource->protocolInfo)).Text());
  } else {
    record.SetSizeText(u"0");
  }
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
  return units * sizeof(char16_t);
}

bool ContentPages::Add(const BrowseResult& answer, std::vector<MediaObjectRecord>& out) {
  bool fresh = false;
  for (const ContentObject& object : answer.objects) {
    if (object.id.empty() || seen_.insert(object.id).second) fresh = true;
  }
  if (!fresh) return false;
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
  // The server's own count of what it returned is where it expects the next
  // request to start, whatever our parser kept of it.
  const uint64_t returned =
      answer.NumberReturned != 0 ? answer.NumberReturned : answer.objects.size();
  received_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{received_} + returned, UINT32_MAX));
  return !limitReached_ && answer.TotalMatches > 0 && received_ < answer.TotalMatches;
}

}  // namespace lumenhall

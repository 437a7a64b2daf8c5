#include "directory/content_records.h"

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

bool ContentPages::Add(const BrowseResult& answer, std::vector<MediaObjectRecord>& out) {
  uint32_t fresh = 0;
  for (const ContentObject& object : answer.objects) {
    // An object without an identifier cannot be recognised again; it counts as new.
    if (!object.id.empty() && !seen_.insert(object.id).second) continue;
    out.push_back(ContentRecord(object, serverUdn_.Text()));
    ++fresh;
  }
  received_ += fresh;
  return fresh > 0 && answer.TotalMatches > 0 && received_ < answer.TotalMatches;
}

}  // namespace lumenhall

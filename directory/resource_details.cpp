#include "directory/resource_details.h"

#include <memory>
#include <string>

namespace lumenhall {

namespace {

constexpr size_t kSizeTextMost = 20;  // the digits of an int64_t

size_t TextBytes(const ResourceTexts& texts) {
  return texts.url.size() + texts.protocolInfo.size() + texts.size.size() + texts.duration.size() +
         texts.resolution.size() + texts.bitrate.size();
}

}  // namespace

void KeepResourceDetails(const ContentObject& object, const ContentResource* chosen,
                         MediaObjectRecord& record) {
  if (chosen != nullptr) record.SetDuration(chosen->duration);
  if (object.resources.size() < 2 && (chosen != nullptr || object.resources.empty())) return;
  auto details = std::make_shared<RecordDetails>();
  details->otherResources.reserve(object.resources.size());
  for (const ContentResource& resource : object.resources) {
    if (&resource == chosen) continue;
    details->otherResources.push_back(
        {resource.URI, resource.protocolInfo,
         resource.size >= 0 ? std::to_string(resource.size) : std::string(), resource.duration,
         resource.resolution, resource.bitrate});
  }
  record.SetDetails(std::move(details));
}

size_t ResourceDetailBytesAtMost(const ContentObject& object) {
  size_t bytes = 0;
  for (const ContentResource& resource : object.resources) {
    bytes += resource.URI.size() + resource.protocolInfo.size() + kSizeTextMost +
             resource.duration.size() + resource.resolution.size() + resource.bitrate.size();
  }
  return bytes;
}

size_t DetailTextBytes(const MediaObjectRecord& record) {
  size_t bytes = record.Duration().size();
  if (const RecordDetails* details = record.Details()) {
    bytes += details->serverUdn.size() + details->descriptionUrl.size();
    for (const ResourceTexts& texts : details->otherResources) bytes += TextBytes(texts);
  }
  return bytes;
}

}  // namespace lumenhall

#include "entries/entry_details_base.h"

#include <string>
#include <utility>

namespace lumenhall {

namespace {

// Null for an empty text: the detail is not there.
const char* TextOrNull(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}

}  // namespace

const char* EntryDetailsBase::GetDetail(int32_t detail) {
  const RecordDetails* details = record_->Details();
  switch (detail) {
    case kDetailServerUdn:
      return details != nullptr ? TextOrNull(details->serverUdn) : nullptr;
    case kDetailDescriptionUrl:
      return details != nullptr ? TextOrNull(details->descriptionUrl) : nullptr;
    case kDetailDuration:
      return TextOrNull(record_->Duration());
    case kDetailListingFailure:
      return listing_ != nullptr ? TextOrNull(listing_->failure) : nullptr;
    case kDetailListingCut:
      return listing_ != nullptr ? TextOrNull(listing_->cut) : nullptr;
    case kDetailListingDamage:
      return listing_ != nullptr ? TextOrNull(listing_->damage) : nullptr;
    default:
      return nullptr;
  }
}

int32_t EntryDetailsBase::GetOtherResourceCount() {
  const RecordDetails* details = record_->Details();
  return details != nullptr ? static_cast<int32_t>(details->otherResources.size()) : 0;
}

const char* EntryDetailsBase::GetOtherResource(int32_t index, int32_t detail) {
  const RecordDetails* details = record_->Details();
  if (details == nullptr || index < 0 ||
      static_cast<size_t>(index) >= details->otherResources.size()) {
    return nullptr;
  }
  const ResourceTexts& resource = details->otherResources[static_cast<size_t>(index)];
  switch (detail) {
    case kResourceUrl:
      return TextOrNull(resource.url);
    case kResourceProtocolInfo:
      return TextOrNull(resource.protocolInfo);
    case kResourceSize:
      return TextOrNull(resource.size);
    case kResourceDuration:
      return TextOrNull(resource.duration);
    case kResourceResolution:
      return TextOrNull(resource.resolution);
    case kResourceBitrate:
      return TextOrNull(resource.bitrate);
    default:
      return nullptr;
  }
}

void EntryDetailsBase::SetListingOutcome(ListingOutcome outcome) {
  if (outcome.failure.empty() && outcome.cut.empty() && outcome.damage.empty()) {
    listing_.reset();
  } else {
    listing_ = std::make_unique<ListingOutcome>(std::move(outcome));
  }
}

}  // namespace lumenhall

#include "host/properties.h"

#include <algorithm>
#include <memory>

#include "host/utf8.h"

namespace lumenhall {
namespace host {

namespace {

// Sets and properties a host reads at most from one entry: a bound against a
// module object that never ends its iteration.
constexpr int kMaxSets = 64;
constexpr int kMaxPropertiesPerSet = 256;

// A property's text in UTF-8: the ASCII texts that most properties are (URLs, MIME types,
// classes, sizes) in one copy, any other through the converter.
std::string Utf8Text(const char16_t* text) {
  if (text == nullptr) return std::string();
  size_t ascii = 0;
  while (text[ascii] != 0 && text[ascii] < 0x80) ++ascii;
  if (text[ascii] != 0) return Utf8FromUtf16(text);
  return std::string(text, text + ascii);
}

PropertySetList* SetList(FileSystemEntry* entry) {
  return static_cast<PropertySetList*>(entry->FindComponent(kPropertySetListId));
}

EntryDetails* DetailsOf(FileSystemEntry* entry) {
  return static_cast<EntryDetails*>(entry->FindComponent(kEntryDetailsId));
}

// Resources an entry tells of at most: a bound against a module object that counts without end.
constexpr int32_t kMaxResources = 64;

}  // namespace

std::vector<Property> ReadProperties(FileSystemEntry* entry) {
  std::vector<Property> properties;
  PropertySetList* list = SetList(entry);
  if (list == nullptr) return properties;
  std::unique_ptr<PropertySetIterator, ObjectDeleter> sets(list->CreateSetIterator());
  if (sets == nullptr) return properties;
  for (int set = 0; set < kMaxSets && sets->IsValid() != 0; ++set, sets->Next()) {
    PropertySet* current = sets->GetCurrent();
    if (current == nullptr) continue;
    std::unique_ptr<PropertyIterator, ObjectDeleter> values(current->CreateIterator());
    if (values == nullptr) continue;
    for (int n = 0; n < kMaxPropertiesPerSet && values->IsValid() != 0; ++n, values->Next()) {
      properties.emplace_back(values->GetKey(), Utf8Text(values->GetValue()));
    }
  }
  return properties;
}

std::string FirstSetProperty(FileSystemEntry* entry, int32_t key) {
  PropertySetList* list = SetList(entry);
  PropertySet* set = list != nullptr ? list->GetFirstSet() : nullptr;
  return set != nullptr ? Utf8Text(set->Get(key)) : std::string();
}

std::string PropertyName(int32_t key) {
  switch (key) {
    case kPropertyResourceUrl:
      return "url";
    case kPropertyMimeType:
      return "mime";
    case kPropertyTitle:
      return "title";
    case kPropertyCreator:
      return "creator";
    case kPropertySize:
      return "size";
    case kPropertyClass:
      return "class";
    default:
      return "property " + std::to_string(key);
  }
}

std::string EntryDetailText(FileSystemEntry* entry, int32_t detail) {
  EntryDetails* details = DetailsOf(entry);
  const char* text = details != nullptr ? details->GetDetail(detail) : nullptr;
  return text != nullptr ? text : "";
}

int32_t ServerPosition(FileSystemEntry* entry) {
  EntryDetails* details = DetailsOf(entry);
  return details != nullptr ? details->GetServerPosition() : -1;
}

std::vector<std::vector<Property>> OtherResources(FileSystemEntry* entry) {
  std::vector<std::vector<Property>> resources;
  EntryDetails* details = DetailsOf(entry);
  if (details == nullptr) return resources;
  const int32_t count = std::min(details->GetOtherResourceCount(), kMaxResources);
  for (int32_t index = 0; index < count; ++index) {
    std::vector<Property> resource;
    for (int32_t key : {kResourceUrl, kResourceProtocolInfo, kResourceSize, kResourceDuration,
                        kResourceResolution, kResourceBitrate}) {
      if (const char* text = details->GetOtherResource(index, key))
        resource.emplace_back(key, text);
    }
    resources.push_back(std::move(resource));
  }
  return resources;
}

}  // namespace host
}  // namespace lumenhall

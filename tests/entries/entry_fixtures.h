// Records, a scripted browse source and enumeration helpers for the entry tests.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "entries/folder_browse_source.h"
#include "entries/media_object_record.h"
#include "framework/property_table.h"
#include "lumenhall/host.h"

namespace lumenhall::testing {

// Omitted arguments still go through the setters, as empty text or as "-1" for the size. The
// object id, server UDN and container flag are not touched and keep the record's own defaults.
inline MediaObjectRecord MakeItem(const char16_t* title, const char16_t* url = u"",
                                  const char16_t* mime = u"", const char16_t* creator = u"",
                                  const char16_t* classText = u"", const char16_t* size = u"-1") {
  MediaObjectRecord record;
  record.SetTitle(title);
  record.SetResourceUrl(url);
  record.SetMimeType(mime);
  record.SetCreator(creator);
  record.SetClassText(classText);
  record.SetSizeText(size);
  return record;
}

// The class text and the container flag are set independently, so a test can pass a class that is
// no container and still get a record flagged as one.
inline MediaObjectRecord MakeContainer(const char16_t* title, const char16_t* objectId,
                                       const char16_t* classText = u"object.container",
                                       const char16_t* udn = u"uuid:server") {
  MediaObjectRecord record;
  record.SetTitle(title);
  record.SetObjectId(objectId);
  record.SetClassText(classText);
  record.SetServerUdn(udn);
  record.SetSizeText(u"0");
  record.SetContainerFlag(1);
  return record;
}

// Answers every browse with the records and the outcome scripted for the
// object identifier (none and a whole listing when nothing is scripted) and
// remembers what was asked.
class ScriptedBrowseSource : public FolderBrowseSource {
 public:
  int32_t BrowseChildren(const char16_t* serverUdn, RecordSink& out, WideString objectId,
                         ListingOutcome& outcome) override {
    calls.emplace_back(std::u16string(serverUdn), std::u16string(objectId.Text()));
    auto found = answers.find(objectId.Text());
    if (found != answers.end()) {
      for (const MediaObjectRecord& record : found->second) {
        out.Take(MediaObjectRecord(record));
        if (afterEachRecord) afterEachRecord();
      }
    }
    auto ended = outcomes.find(objectId.Text());
    if (ended != outcomes.end()) outcome = ended->second;
    return 0;
  }

  std::map<std::u16string, std::vector<MediaObjectRecord>> answers;
  std::map<std::u16string, ListingOutcome> outcomes;
  std::vector<std::pair<std::u16string, std::u16string>> calls;  // (udn, object id)
  std::function<void()> afterEachRecord;  // called after each record handed over, when set
};

// Every child, by GetFirstChild and GetNextChild to the end.
inline std::vector<FileSystemEntry*> EnumerateAll(FileSystemEntry& entry) {
  // The cursor is both input and output: GetNextChild takes the current child and puts the next
  // one in its place, null after the last. A failure ends the walk with what was collected so far,
  // so an empty result does not tell an empty folder from a failed start.
  std::vector<FileSystemEntry*> children;
  FileSystemEntry* cursor = nullptr;
  if (entry.GetFirstChild(&cursor) != kEntrySuccess) return children;
  while (cursor != nullptr) {
    children.push_back(cursor);
    if (entry.GetNextChild(&cursor) != kEntrySuccess) break;
  }
  return children;
}

// A property set as (identifier, text) pairs in iteration order.
inline std::vector<std::pair<int32_t, std::u16string>> Properties(PropertySet& set) {
  std::vector<std::pair<int32_t, std::u16string>> rows;
  // The iterator is the caller's to release, through DestroyObject. The texts are copied into rows
  // before that and outlive it.
  PropertyIterator* it = set.CreateIterator();
  for (; it->IsValid() != 0; it->Next()) rows.emplace_back(it->GetKey(), it->GetValue());
  DestroyObject(it);
  return rows;
}

// The cast is not checked at run time, so the identifier and the type have to belong together.
inline PropertySetList* SetListOf(FileSystemEntry& entry) {
  return static_cast<PropertySetList*>(entry.FindComponent(kPropertySetListId));
}

inline NotificationSourceInterface* SourceOf(FileSystemEntry& entry) {
  return static_cast<NotificationSourceInterface*>(entry.FindComponent(kNotificationSourceId));
}

}  // namespace lumenhall::testing

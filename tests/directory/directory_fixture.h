// A network root over a scripted network, and what the tests read off it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "directory/network_root.h"
#include "entries/browse_lock.h"
#include "tests/directory/scripted_network.h"
#include "tests/directory/trace_capture.h"
#include "text/conversions.h"

namespace lumenhall {

inline std::string Utf8(const char16_t* text) {
  NarrowString narrow = NarrowFromWide(kCodePageUtf8, text);
  return std::string(narrow.Text(), narrow.Length());
}

inline std::u16string Utf16(const std::string& text) {
  WideString wide = WideFromNarrow(kCodePageUtf8, text.c_str());
  return std::u16string(wide.Text(), wide.Length());
}

// Counts the notifications an observer attached to an entry receives.
class CountingObserver final : public NotificationObserver {
 public:
  LUMENHALL_HOST_DESTRUCTOR(CountingObserver)
  void OnNotify(Notification* notification, FileSystemEntry*) override {
    if (notification->GetType() == kChildrenChanged) ++childrenChanged;
  }
  int childrenChanged = 0;
};

inline NotificationSourceInterface* SourceOf(FileSystemEntry* entry) {
  return static_cast<NotificationSourceInterface*>(entry->FindComponent(kNotificationSourceId));
}

// The names of an entry's children, enumerated as a host does.
inline std::vector<std::string> ChildNames(FileSystemEntry* folder) {
  std::vector<std::string> names;
  FileSystemEntry* cursor = nullptr;
  folder->GetFirstChild(&cursor);
  for (int guard = 0; cursor != nullptr && guard < 100000; ++guard) {
    names.push_back(Utf8(cursor->GetName()));
    folder->GetNextChild(&cursor);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The child with that name (the first in enumeration order), or null; the
// enumeration is ended.
inline FileSystemEntry* ChildNamed(FileSystemEntry* folder, const std::string& name) {
  FileSystemEntry* cursor = nullptr;
  folder->GetFirstChild(&cursor);
  while (cursor != nullptr && Utf8(cursor->GetName()) != name) folder->GetNextChild(&cursor);
  FileSystemEntry* found = cursor;
  if (cursor != nullptr) folder->EndEnumeration(&cursor);
  return found;
}

class DirectoryTest : public ::testing::Test {
 protected:
  // A root of its own (not the process-wide one), with a short answer wait.
  void MakeRoot(uint32_t answerWaitMs = 2000, FolderLimits limits = FolderLimits()) {
    root_ = new NetworkRoot(network_, answerWaitMs, limits);
  }
  void TearDown() override {
    if (root_ != nullptr) root_->ReleaseReference();
  }

  // outcome: how the browse ended, when the caller wants to know.
  std::vector<MediaObjectRecord> Browse(const std::string& udn, const std::string& objectId,
                                        ListingOutcome* outcome = nullptr) {
    RecordList records;
    ListingOutcome ended;
    ScopedSection locked(BrowseLock);
    root_->BrowseSource()->BrowseChildren(Utf16(udn).c_str(), records,
                                          WideString(Utf16(objectId).c_str()), ended);
    if (outcome != nullptr) *outcome = ended;
    return std::move(records.records);
  }

  // The first server folder under the root, after the queued events applied.
  FileSystemEntry* ServerFolder(const std::string& name) {
    root_->ApplyServerEvents();
    return ChildNamed(root_, name);
  }

  ScriptedNetwork network_;
  NetworkRoot* root_ = nullptr;
};

}  // namespace lumenhall

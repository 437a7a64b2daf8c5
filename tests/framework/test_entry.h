// Small entries, components and observers that the framework tests share.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/notification_source.h"
#include "framework/ref_counted_entry.h"
#include "framework/type_list.h"
#include "framework/typed_notification.h"

namespace lumenhall::testing {

// Appends "name" to a log when destroyed.
class LoggedComponent : public Component {
 public:
  // The log is not owned: it must outlive the component, or be null to record nothing.
  LoggedComponent(uint32_t id, std::string name, std::vector<std::string>* log)
      : id_(id), name_(std::move(name)), log_(log) {}
  LUMENHALL_HOST_DESTRUCTOR(LoggedComponent)
  ~LoggedComponent() {
    if (log_ != nullptr) log_->push_back(name_);
  }
  uint32_t GetId() override { return id_; }

 private:
  uint32_t id_;
  std::string name_;
  std::vector<std::string>* log_;
};

// A leaf entry with its own notification source (registered as its first
// component, taken out again in its destructor), as the real entries have.
class TestEntry : public RefCountedEntry, public NotificationSource {
 public:
  // Passes itself to the source as owner, so notices name this entry as their sender.
  explicit TestEntry(const int32_t* published = kAllNotificationTypes,
                     std::vector<std::string>* log = nullptr, std::string name = "entry")
      : NotificationSource(this, published), log_(log), name_(std::move(name)) {
    AddComponent(static_cast<NotificationSource*>(this));
  }
  LUMENHALL_HOST_DESTRUCTOR(TestEntry)
  ~TestEntry() {
    // The source is a base of this object and is destroyed before the RefCountedEntry part. Left
    // in the component list, it would be a pointer to something already gone.
    RemoveComponent(static_cast<NotificationSource*>(this));
    if (log_ != nullptr) log_->push_back(name_);
  }

  using EntryBase::AddComponent;
  using EntryBase::RemoveComponent;

  // The notification lives on the stack for this one broadcast, so observers must not keep the
  // pointer. Types outside the published list are not delivered.
  void Raise(int32_t type) {
    TypedNotification notification(type);
    Broadcast(&notification);
  }

  FileSystemEntry* Clone() override {
    // The clone gets the same published types and log, but starts without the observers and added
    // components of this entry.
    return new TestEntry(PublishedTypes().Values(), log_, name_ + " clone");
  }
  const char16_t* GetName() override { return u"test"; }
  int64_t GetSize() override { return -1; }
  int32_t GetFirstChild(FileSystemEntry** cursor) override {
    *cursor = nullptr;
    // Success with a null cursor stands for a folder without children.
    return kEntrySuccess;
  }
  int32_t GetNextChild(FileSystemEntry**) override { return kEntryNotFound; }
  int32_t EndEnumeration(FileSystemEntry**) override { return kEntryNotFound; }
  // Leaves the argument untouched, which lets a test see whether the caller reset it.
  int32_t OpenStream(ByteStream**) override { return kEntryNotOpen; }
  int64_t GetContentLength() override { return 0; }
  int32_t GetModifiedTime(EntryTime* record) override {
    *record = EntryTime{};
    record->year = 2005;
    return kEntrySuccess;
  }
  int32_t GetAccessedTime(EntryTime* record) override { return GetModifiedTime(record); }
  int32_t GetCreatedTime(EntryTime* record) override { return GetModifiedTime(record); }
  int32_t IsFolder() override { return 1; }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// What an observer received.
struct Received {
  int32_t type;
  FileSystemEntry* sender;
  // Compares senders by address without reading them, so a sender may already be destroyed.
  bool operator==(const Received& other) const {
    return type == other.type && sender == other.sender;
  }
};

// Records every notification; an optional action runs after recording.
class RecordingObserver : public NotificationObserver {
 public:
  LUMENHALL_HOST_DESTRUCTOR(RecordingObserver)
  void OnNotify(Notification* notification, FileSystemEntry* sender) override {
    // Copies the type out, as the notification may not exist after the call. Recording comes
    // first, so an action that attaches or detaches observers finds this notice already listed.
    received.push_back({notification->GetType(), sender});
    // Calling an empty std::function would throw, hence the check.
    if (action) action(notification->GetType());
  }
  std::vector<int32_t> Types() const {
    std::vector<int32_t> types;
    for (const Received& r : received) types.push_back(r.type);
    return types;
  }

  std::vector<Received> received;
  std::function<void(int32_t type)> action;
};

}  // namespace lumenhall::testing

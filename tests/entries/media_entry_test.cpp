// The child set, enumeration and notifications that every media entry shares,
// shown on named folders (the simplest concrete entries).
#include "entries/media_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "entries/named_folder_entry.h"
#include "framework/type_list.h"
#include "tests/entries/entry_fixtures.h"
#include "tests/framework/test_entry.h"
#include "tests/framework/zone_scope.h"

namespace lumenhall {
namespace {

using testing::EnumerateAll;
using testing::RecordingObserver;
using testing::SourceOf;

// Logs "label:type" for every notification into a log shared by several observers.
class LabelledObserver : public NotificationObserver {
 public:
  LUMENHALL_HOST_DESTRUCTOR(LabelledObserver)
  LabelledObserver(std::string label, std::vector<std::string>* log)
      : label_(std::move(label)), log_(log) {}
  // The line is appended during the call itself, so the shared log keeps the order in which the
  // notifications reached the different observers. Only the numeric type is kept: type 1 under the
  // label "child" becomes "child:1".
  void OnNotify(Notification* notification, FileSystemEntry*) override {
    log_->push_back(label_ + ":" + std::to_string(notification->GetType()));
  }

 private:
  std::string label_;
  // Not owned. The log must outlive the observer, since an entry's destructor also sends
  // notifications.
  std::vector<std::string>* log_;
};

// Counts a single type, so the notification an observer gets for its own attachment does not
// disturb the tally. The types are held in a local so that both iterators come from the same
// vector.
int CountOf(const RecordingObserver& observer, int32_t type) {
  const std::vector<int32_t> types = observer.Types();
  return static_cast<int>(std::count(types.begin(), types.end(), type));
}

TEST(MediaEntry, WithoutChildren) {
  NamedFolderEntry folder(u"empty", kAllNotificationTypes);
  // Starts non-null, so that the null read afterwards proves GetFirstChild wrote it. An empty
  // folder is a success with a null cursor, not an error.
  FileSystemEntry* cursor = &folder;
  EXPECT_EQ(folder.GetFirstChild(&cursor), kEntrySuccess);
  EXPECT_EQ(cursor, nullptr);
  // The cursor is null by now, and a null cursor is no child: both calls refuse it.
  EXPECT_EQ(folder.GetNextChild(&cursor), kEntryNotFound);
  EXPECT_EQ(folder.EndEnumeration(&cursor), kEntryNotFound);

  // A marker value that the test never dereferences. It shows that a refused OpenStream leaves the
  // caller's pointer as it was instead of clearing it.
  ByteStream* stream = reinterpret_cast<ByteStream*>(&folder);
  EXPECT_EQ(folder.OpenStream(&stream), kEntryNotOpen);
  EXPECT_EQ(stream, reinterpret_cast<ByteStream*>(&folder));
  EXPECT_EQ(folder.GetContentLength(), 0);
  EXPECT_EQ(folder.IsFolder(), 1);
  // The two lengths differ for a folder: GetContentLength gives 0 where GetSize gives -1.
  EXPECT_EQ(folder.GetSize(), -1);
}

TEST(MediaEntry, EnumeratesInAddressOrderWhateverTheOrderOfAdding) {
  NamedFolderEntry folder(u"f", kAllNotificationTypes);
  std::vector<FileSystemEntry*> children;
  // The children share one name, so neither name nor order of adding can explain the order found
  // below.
  for (int i = 0; i < 5; ++i) children.push_back(new NamedFolderEntry(u"c", kAllNotificationTypes));
  std::vector<FileSystemEntry*> byAddress = children;
  std::sort(byAddress.begin(), byAddress.end(), [](FileSystemEntry* a, FileSystemEntry* b) {
    // Compared as integers because the built-in < on pointers to unrelated objects has an
    // unspecified result.
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
  });
  // Added largest address first.
  for (auto it = byAddress.rbegin(); it != byAddress.rend(); ++it) folder.AddChild(*it, false);
  EXPECT_EQ(EnumerateAll(folder), byAddress);

  // A cursor that is not a child is refused and left alone.
  NamedFolderEntry other(u"o", kAllNotificationTypes);
  FileSystemEntry* foreign = &other;
  EXPECT_EQ(folder.GetNextChild(&foreign), kEntryNotFound);
  EXPECT_EQ(folder.EndEnumeration(&foreign), kEntryNotFound);
  EXPECT_EQ(foreign, &other);

  FileSystemEntry* cursor = nullptr;
  folder.GetFirstChild(&cursor);
  // Ending a walk early succeeds on a cursor that is a child, and clears it.
  EXPECT_EQ(folder.EndEnumeration(&cursor), kEntrySuccess);
  EXPECT_EQ(cursor, nullptr);

  // A removed child is no cursor any more.
  FileSystemEntry* removed = byAddress[2];
  // RemoveChild hands the child back to the caller. It stays alive until DestroyObject below, so
  // the refusal in between comes from its no longer being a child, not from a dead object.
  folder.RemoveChild(removed);
  FileSystemEntry* stale = removed;
  EXPECT_EQ(folder.GetNextChild(&stale), kEntryNotFound);
  DestroyObject(removed);
}

// Children added after a walk, in any order and some twice, join the others in address
// order; one removed before anything was read again is gone.
TEST(MediaEntry, ChildrenAddedAfterAWalkJoinInAddressOrder) {
  NamedFolderEntry folder(u"f", kAllNotificationTypes);
  std::vector<FileSystemEntry*> children;
  for (int i = 0; i < 12; ++i) {
    children.push_back(new NamedFolderEntry(u"c", kAllNotificationTypes));
  }
  // Takes the vector by value: the sort works on a copy, and the caller's vector keeps its
  // creation order, which the indexes below rely on.
  auto byAddress = [](std::vector<FileSystemEntry*> entries) {
    std::sort(entries.begin(), entries.end(), [](FileSystemEntry* a, FileSystemEntry* b) {
      return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    });
    return entries;
  };
  const std::vector<FileSystemEntry*> first(children.begin(), children.begin() + 6);
  for (auto it = first.rbegin(); it != first.rend(); ++it) folder.AddChild(*it, false);
  // This walk makes the folder put its first six children in order; the later ones must then merge
  // into that.
  EXPECT_EQ(EnumerateAll(folder), byAddress(first));

  // Runs backwards from index 11 to 6: the test compares i before the decrement, so 12 > 6 enters
  // with 11, 7 > 6 enters with 6, and 6 > 6 stops.
  for (size_t i = children.size(); i-- > first.size();) folder.AddChild(children[i], false);
  // One repeat from before the walk and one, children[8], added since it; neither may show up
  // twice.
  folder.AddChild(first[2], false);
  folder.AddChild(children[8], false);
  folder.RemoveChild(children[9]);
  // Eleven of the twelve remain. children[9] was added and removed with no read in between, so it
  // must not surface in the next one.
  std::vector<FileSystemEntry*> kept = children;
  kept.erase(kept.begin() + 9);
  EXPECT_EQ(EnumerateAll(folder), byAddress(kept));
  // The child set read directly must agree with the walk by cursor.
  EXPECT_EQ(folder.Children(), byAddress(kept));
  DestroyObject(children[9]);
}

TEST(MediaEntry, ChangeNotifications) {
  NamedFolderEntry folder(u"f", kAllNotificationTypes);
  RecordingObserver observer;
  SourceOf(folder)->Attach(&observer, nullptr);
  auto* child = new NamedFolderEntry(u"c", kAllNotificationTypes);

  // The second argument asks for the announcement; the calls that pass false add a child quietly.
  folder.AddChild(child, true);
  folder.AddChild(child, true);  // already there: still announced
  EXPECT_EQ(EnumerateAll(folder).size(), 1u);
  EXPECT_EQ(CountOf(observer, kChildrenChanged), 2);

  NamedFolderEntry stranger(u"s", kAllNotificationTypes);
  folder.RemoveChild(&stranger);  // not a child: nothing
  folder.AddChild(new NamedFolderEntry(u"d", kAllNotificationTypes), false);
  EXPECT_EQ(CountOf(observer, kChildrenChanged), 2);

  folder.RemoveChild(child);  // ownership comes back
  EXPECT_EQ(CountOf(observer, kChildrenChanged), 3);
  delete child;

  // The first argument destroys the children, here "d"; the second, 0, keeps the call quiet. The
  // count therefore goes from 3 to 4 by the next call alone.
  folder.RemoveAllChildren(1, 0);
  folder.RemoveAllChildren(0, 1);  // empty, still announced
  EXPECT_EQ(CountOf(observer, kChildrenChanged), 4);
  // The observer is declared after the folder and so is destroyed before it. Still attached, it
  // would be notified by the folder's destructor after its own end.
  SourceOf(folder)->Detach(&observer);
}

TEST(MediaEntry, RemoveAllChildrenDestroysEachChildOnce) {
  std::vector<std::string> log;
  NamedFolderEntry folder(u"f", kAllNotificationTypes);
  auto* twice = new testing::TestEntry(kAllNotificationTypes, &log, "a");
  folder.AddChild(twice, false);
  folder.AddChild(new testing::TestEntry(kAllNotificationTypes, &log, "b"), false);
  // Were the repeat kept as a second child, "a" would be destroyed twice and logged twice.
  folder.AddChild(twice, false);  // again, with nothing read in between
  folder.RemoveAllChildren(1, 0);
  // Sorted because the order of destruction among the children is not what is checked here.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(folder.Children().empty());
}

TEST(MediaEntry, ChildrenTellTheirObserversBeforeTheParentTellsItsOwn) {
  std::vector<std::string> log;
  LabelledObserver parentObserver("parent", &log);
  LabelledObserver childObserver("child", &log);
  // On the heap, so that the test chooses the moment of destruction while both observers and the
  // log still exist.
  auto* folder = new NamedFolderEntry(u"f", kAllNotificationTypes);
  auto* first = new NamedFolderEntry(u"1", kAllNotificationTypes);
  auto* second = new NamedFolderEntry(u"2", kAllNotificationTypes);
  folder->AddChild(first, false);
  folder->AddChild(second, false);
  SourceOf(*folder)->Attach(&parentObserver, nullptr);
  SourceOf(*first)->Attach(&childObserver, nullptr);
  SourceOf(*second)->Attach(&childObserver, nullptr);
  // Drops what the attachments logged, leaving just the notifications of the destruction.
  log.clear();

  delete folder;
  // Both children carry the same label, so the expected log does not depend on which of them goes
  // first.
  EXPECT_EQ(log, (std::vector<std::string>{"child:1", "child:1", "parent:1"}));
}

TEST(MediaEntry, AddAndRemoveMoveTheModifiedTimeOnEveryCall) {
  testing::ZoneScope zone("UTC0");
  NamedFolderEntry folder(u"f", kAllNotificationTypes);
  EntryTime created{};
  folder.GetCreatedTime(&created);

  // Another zone shows a later reading of the clock as a different local hour.
  zone.Set("JST-9");
  NamedFolderEntry stranger(u"s", kAllNotificationTypes);
  // Not a child, so nothing is removed, yet the call still stamps the modified and accessed times.
  folder.RemoveChild(&stranger);
  EntryTime modified{}, accessed{}, createdAfter{};
  folder.GetModifiedTime(&modified);
  folder.GetAccessedTime(&accessed);
  folder.GetCreatedTime(&createdAfter);
  // A POSIX zone string counts hours west of UTC, so "JST-9" reads as 9 here and "EST5" as -5
  // further down.
  EXPECT_EQ(modified.zone, 9);
  EXPECT_EQ(accessed.zone, 9);
  // The readings lie nine hours apart: a folder created at 20 UTC shows a modified hour of 5. The
  // created time keeps both its hour and its zone 0.
  EXPECT_NE(modified.hour, created.hour);
  EXPECT_EQ(createdAfter.hour, created.hour);
  EXPECT_EQ(createdAfter.zone, 0);

  zone.Set("EST5");
  folder.RemoveAllChildren(0, 1);  // leaves the stamps alone
  folder.GetModifiedTime(&modified);
  EXPECT_EQ(modified.zone, 9);
  folder.AddChild(new NamedFolderEntry(u"c", kAllNotificationTypes), true);
  folder.GetModifiedTime(&modified);
  EXPECT_EQ(modified.zone, -5);
}

}  // namespace
}  // namespace lumenhall

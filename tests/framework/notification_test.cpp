/*
 * Checks how a notification source delivers to its observers and how ObserverBase keeps track of
 * the entries it watches. Tests attach recording observers to a TestEntry, raise types on it and
 * compare what was recorded. Attach, detach and destruction notices go out whatever the filter or
 * published list says; raised types must pass both. An observer must outlive its entry or be
 * detached first, which decides the declaration order and the closing Detach calls.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/observer_base.h"
#include "tests/framework/test_entry.h"

namespace lumenhall {
namespace {

using testing::Received;
using testing::RecordingObserver;
using testing::TestEntry;

// The result is used unchecked by the callers, so pass only entries that list a notification
// source among their components.
NotificationSourceInterface* SourceOf(FileSystemEntry* entry) {
  return static_cast<NotificationSourceInterface*>(entry->FindComponent(kNotificationSourceId));
}

TEST(NotificationSource, FiltersAndPublishedTypes) {
  RecordingObserver everything;
  RecordingObserver onlyFour;
  std::vector<Received> afterDestruction;
  FileSystemEntry* sender = nullptr;
  {
    TestEntry folder;
    // Kept for comparing addresses only; the entry is gone by the time the recorded lists are
    // checked.
    sender = &folder;
    const int32_t four[] = {4, 0};
    EXPECT_EQ(SourceOf(&folder)->Attach(&everything, nullptr), 1);
    EXPECT_EQ(SourceOf(&folder)->Attach(&onlyFour, four), 1);
    EXPECT_EQ(SourceOf(&folder)->Attach(&onlyFour, nullptr), 0);  // first filter stays
    folder.Raise(kChildrenChanged);
    folder.Raise(kHostDefinedChange);
    folder.Raise(6);  // not published
  }
  EXPECT_EQ(everything.received, (std::vector<Received>{{kObserverAttached, sender},
                                                        {kChildrenChanged, sender},
                                                        {kHostDefinedChange, sender},
                                                        {kSourceDestroyed, sender}}));
  // The destruction notice reaches every observer whatever its filter.
  EXPECT_EQ(onlyFour.Types(),
            (std::vector<int32_t>{kObserverAttached, kChildrenChanged, kSourceDestroyed}));
}

TEST(NotificationSource, EmptyPublishedListStillSendsAttachDetachAndDestruction) {
  RecordingObserver kept;
  RecordingObserver detached;
  {
    const int32_t none[] = {0};
    TestEntry quiet(none);
    SourceOf(&quiet)->Attach(&kept, nullptr);
    SourceOf(&quiet)->Attach(&detached, nullptr);
    quiet.Raise(kChildrenChanged);
    EXPECT_EQ(SourceOf(&quiet)->Detach(&detached), 1);
    // The second detach finds nobody to remove, returns 0 and sends no second notice.
    EXPECT_EQ(SourceOf(&quiet)->Detach(&detached), 0);
  }
  EXPECT_EQ(kept.Types(), (std::vector<int32_t>{kObserverAttached, kSourceDestroyed}));
  EXPECT_EQ(detached.Types(), (std::vector<int32_t>{kObserverAttached, kObserverDetached}));
}

TEST(NotificationSource, WithoutOwnerRefusesEveryObserver) {
  NotificationSource orphan(nullptr, kAllNotificationTypes);
  RecordingObserver observer;
  EXPECT_EQ(orphan.Attach(&observer, nullptr), 0);
  EXPECT_TRUE(observer.received.empty());
}

// Two observers with the same behaviour: whichever the broadcast calls first
// acts on the other, so the test does not depend on the call order.
TEST(NotificationSource, ReentrantAttachAndDetachDuringBroadcast) {
  TestEntry entry;
  NotificationSourceInterface* source = SourceOf(&entry);
  RecordingObserver first;
  RecordingObserver second;
  RecordingObserver late;
  bool acted = false;
  auto detachOtherAttachLate = [&](RecordingObserver* other) {
    return [&, other](int32_t type) {
      // Both actions share acted, so only the observer called first acts, and only in the first
      // broadcast. Attach and detach notices also arrive here and must be ignored.
      if (type != kChildrenChanged || acted) return;
      acted = true;
      source->Detach(other);
      source->Attach(&late, nullptr);
    };
  };
  first.action = detachOtherAttachLate(&second);
  second.action = detachOtherAttachLate(&first);
  source->Attach(&first, nullptr);
  source->Attach(&second, nullptr);

  entry.Raise(kChildrenChanged);

  auto count = [](const RecordingObserver& o, int32_t type) {
    int n = 0;
    for (const Received& r : o.received) n += r.type == type;
    return n;
  };
  // Exactly one of the two heard the broadcast; the other was detached first.
  EXPECT_EQ(count(first, kChildrenChanged) + count(second, kChildrenChanged), 1);
  EXPECT_EQ(count(first, kObserverDetached) + count(second, kObserverDetached), 1);
  // Attached during the broadcast: not called by it, but by the next one.
  EXPECT_EQ(late.Types(), std::vector<int32_t>{kObserverAttached});
  entry.Raise(kChildrenChanged);
  EXPECT_EQ(late.Types(), (std::vector<int32_t>{kObserverAttached, kChildrenChanged}));
  // One of the first two was already detached in the broadcast, and its call just returns 0. The
  // others must leave now, because they are destroyed before entry is.
  source->Detach(&first);
  source->Detach(&second);
  source->Detach(&late);
}

class PlainObserver : public ObserverBase {};

TEST(ObserverBase, ForgetsDestroyedEntriesAndDetachesFromTheRest) {
  auto* kept = new TestEntry;
  auto* doomed = new TestEntry;
  {
    PlainObserver observer;
    SourceOf(kept)->Attach(&observer, nullptr);
    SourceOf(doomed)->Attach(&observer, nullptr);
    EXPECT_EQ(observer.Watched().size(), 2u);
    delete doomed;
    // The destruction notice has taken doomed out of the set, so the observer's destructor has
    // only kept to detach from.
    EXPECT_EQ(observer.Watched(), std::set<FileSystemEntry*>{kept});
  }
  // The observer went away while still attached, so it must have detached itself from the
  // surviving entry.
  EXPECT_FALSE(kept->HasObservers());
  delete kept;
}

}  // namespace
}  // namespace lumenhall

/*
 * Checks an entry that wraps an inner entry: which of the inner's components it shows, how it
 * relays the inner's notifications under its own address, who owns the inner, and what it answers
 * without one. SpyEntry stands in for the inner and records the subscription calls it gets. The
 * forwarding entry subscribes to the inner only while it has observers itself, so a change raised
 * earlier goes unheard. Names that destructors append to a log show what was destroyed and in
 * which order.
 */
#include "framework/forwarding_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/framework/test_entry.h"

namespace lumenhall {
namespace {

using testing::LoggedComponent;
using testing::Received;
using testing::RecordingObserver;
using testing::TestEntry;

// Clone passes true for deep, so the copy gets a clone of the inner and owns it; passing false
// shares the inner without owning it.
class TestForwarding : public ForwardingEntry {
 public:
  TestForwarding(FileSystemEntry* inner, bool ownsInner) : ForwardingEntry(inner, ownsInner) {}
  TestForwarding(const TestForwarding& other, bool deep) : ForwardingEntry(other, deep) {}
  FileSystemEntry* Clone() override { return new TestForwarding(*this, true); }
};

// An inner entry whose source logs how the forwarding entry subscribes, and
// can refuse, or fail to clone.
class SpyEntry : public TestEntry {
 public:
  explicit SpyEntry(std::vector<std::string>* log = nullptr)
      : TestEntry(kAllNotificationTypes, log) {}
  int32_t Attach(NotificationObserver* observer, const int32_t* filter) override {
    // The filter is written as bare digits: {4, 5, 0} becomes attach{45}, and a null filter
    // becomes attach{}, the same as an empty list.
    std::string entry = "attach{";
    for (const int32_t* t = filter; t != nullptr && *t != 0; ++t) entry += std::to_string(*t);
    calls.push_back(entry + "}");
    return refuse ? 0 : TestEntry::Attach(observer, filter);
  }
  int32_t Detach(NotificationObserver* observer) override {
    calls.push_back("detach");
    return TestEntry::Detach(observer);
  }
  FileSystemEntry* Clone() override { return cloneFails ? nullptr : TestEntry::Clone(); }

  std::vector<std::string> calls;
  bool refuse = false;
  bool cloneFails = false;
};

NotificationSourceInterface* SourceOf(FileSystemEntry* entry) {
  return static_cast<NotificationSourceInterface*>(entry->FindComponent(kNotificationSourceId));
}

TEST(ForwardingEntry, AdoptsTheInnerComponentsBeforeItsOwnSource) {
  std::vector<std::string> log;
  TestEntry inner(kAllNotificationTypes, &log, "inner");
  auto* a = new LoggedComponent(1, "A", &log);
  auto* b = new LoggedComponent(2, "B", &log);
  // TestEntry registers its source in its constructor. It is taken out and put back between a and
  // b, to show that adoption skips it wherever it stands.
  inner.RemoveComponent(static_cast<NotificationSource*>(&inner));
  inner.AddComponent(a);
  inner.AddComponent(static_cast<NotificationSource*>(&inner));
  inner.AddComponent(b);
  {
    TestForwarding forwarding(&inner, false);
    NotificationSource* own = &forwarding;
    EXPECT_EQ(forwarding.GetComponentCount(), 3);
    EXPECT_EQ(forwarding.GetComponent(0), a);
    EXPECT_EQ(forwarding.GetComponent(1), b);
    // The inner's source at index 1 is left out and the forwarding entry's own source goes last,
    // so b moves from index 2 to 1.
    EXPECT_EQ(forwarding.GetComponent(2), own);
    EXPECT_EQ(forwarding.FindComponent(kNotificationSourceId), own);
    EXPECT_EQ(forwarding.FindComponent(2), b);
    EXPECT_EQ(std::vector<int32_t>(own->GetPublishedTypes(), own->GetPublishedTypes() + 5),
              (std::vector<int32_t>{1, 2, 3, 4, 5}));
  }
  EXPECT_TRUE(log.empty());  // owns none of them
}

TEST(ForwardingEntry, RelaysChildrenChangedAsItsOwn) {
  TestEntry inner;
  TestForwarding forwarding(&inner, false);
  RecordingObserver observer;
  inner.Raise(kChildrenChanged);  // nobody subscribed yet
  ASSERT_EQ(SourceOf(&forwarding)->Attach(&observer, nullptr), 1);
  inner.Raise(kChildrenChanged);
  inner.Raise(kHostDefinedChange);
  inner.Raise(kObserverAttached);  // other types are not relayed
  // The kObserverAttached here comes from attaching to the forwarding entry; the one raised on the
  // inner would have been a fourth item.
  EXPECT_EQ(observer.received, (std::vector<Received>{{kObserverAttached, &forwarding},
                                                      {kChildrenChanged, &forwarding},
                                                      {kHostDefinedChange, &forwarding}}));
  // The observer is declared after forwarding and so destroyed before it; left attached, it would
  // be sent the destruction notice when already gone.
  SourceOf(&forwarding)->Detach(&observer);
}

TEST(ForwardingEntry, SubscriptionWidensWithTheUnionAndEndsWithTheLastObserver) {
  SpyEntry inner;
  TestForwarding forwarding(&inner, false);
  NotificationSourceInterface* source = SourceOf(&forwarding);
  RecordingObserver first, second, third, later;
  const int32_t four[] = {4, 0};
  const int32_t five[] = {5, 0};

  source->Attach(&first, four);
  source->Attach(&second, five);
  source->Attach(&third, four);
  // The first filter {4} is passed on as it is. Adding {5} widens the union to {4, 5}, which takes
  // a detach and a new attach, while the third observer's {4} is already covered and causes no
  // call.
  EXPECT_EQ(inner.calls, (std::vector<std::string>{"attach{4}", "detach", "attach{45}"}));

  inner.calls.clear();
  source->Detach(&second);  // the union is not narrowed
  inner.Raise(kHostDefinedChange);
  // The inner subscription still covers type 5, so the change reaches the forwarding entry and is
  // dropped there.
  EXPECT_EQ(first.Types().back(), kObserverAttached);  // filtered by its own {4}
  source->Detach(&first);
  EXPECT_EQ(inner.calls, std::vector<std::string>{});
  source->Detach(&third);
  EXPECT_EQ(inner.calls, std::vector<std::string>{"detach"});
  EXPECT_FALSE(inner.HasObservers());

  inner.calls.clear();
  source->Attach(&later, nullptr);
  // The union starts afresh after the last detach: the null filter reaches the inner without any
  // types, not as the old {4, 5}.
  EXPECT_EQ(inner.calls, std::vector<std::string>{"attach{}"});
  inner.Raise(kChildrenChanged);
  EXPECT_EQ(later.Types(), (std::vector<int32_t>{kObserverAttached, kChildrenChanged}));
  source->Detach(&later);
}

TEST(ForwardingEntry, RefusedByTheInnerSourceAttachesNobody) {
  SpyEntry inner;
  inner.refuse = true;
  TestForwarding forwarding(&inner, false);
  RecordingObserver observer;
  EXPECT_EQ(SourceOf(&forwarding)->Attach(&observer, nullptr), 0);
  EXPECT_TRUE(observer.received.empty());
  EXPECT_FALSE(forwarding.HasObservers());
}

TEST(ForwardingEntry, DeepCopyOwnsACloneShallowCopySharesTheInner) {
  std::vector<std::string> log;
  auto* inner = new TestEntry(kAllNotificationTypes, &log, "inner");
  auto* original = new TestForwarding(inner, true);
  auto* deep = static_cast<TestForwarding*>(original->Clone());
  auto* shallow = new TestForwarding(*original, false);
  EXPECT_NE(deep->Inner(), inner);
  EXPECT_TRUE(deep->OwnsInner());
  EXPECT_EQ(shallow->Inner(), inner);
  EXPECT_FALSE(shallow->OwnsInner());

  delete deep;
  EXPECT_EQ(log, std::vector<std::string>{"inner clone"});
  // Goes before original, whose deletion destroys the inner that shallow still points to.
  delete shallow;
  EXPECT_EQ(log, std::vector<std::string>{"inner clone"});
  delete original;
  EXPECT_EQ(log, (std::vector<std::string>{"inner clone", "inner"}));
}

TEST(ForwardingEntry, DestructionTellsItsObserversAndLeavesASharedInnerClean) {
  SpyEntry inner;
  RecordingObserver observer;
  auto* forwarding = new TestForwarding(&inner, false);
  SourceOf(forwarding)->Attach(&observer, nullptr);
  // Taken as an integer before the delete, since a pointer value should not be used once its
  // object is gone. The cast picks the FileSystemEntry face, which is the one passed as sender.
  const auto sender = reinterpret_cast<uintptr_t>(static_cast<FileSystemEntry*>(forwarding));
  delete forwarding;
  EXPECT_EQ(observer.received.back().type, kSourceDestroyed);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(observer.received.back().sender), sender);
  EXPECT_FALSE(inner.HasObservers());
}

TEST(ForwardingEntry, OwnedInnerGoesFirstThenTheOwnObserversHear) {
  std::vector<std::string> log;
  RecordingObserver observer;
  observer.action = [&](int32_t type) {
    if (type == kSourceDestroyed) log.push_back("observer told");
  };
  auto* forwarding = new TestForwarding(new TestEntry(kAllNotificationTypes, &log, "inner"), true);
  SourceOf(forwarding)->Attach(&observer, nullptr);
  delete forwarding;
  // A single line from the observer also shows that the inner's own destruction is not relayed to
  // it as a second notice.
  EXPECT_EQ(log, (std::vector<std::string>{"inner", "observer told"}));
}

TEST(ForwardingEntry, DestroyedThroughEitherFaceGoesWhole) {
  std::vector<std::string> log;
  auto* throughSource =
      new TestForwarding(new TestEntry(kAllNotificationTypes, &log, "first"), true);
  // The pointer names only a base of the object. The logged name proves that the full destructor
  // ran, since that is what destroys the owned inner.
  DestroyObject(SourceOf(throughSource));
  EXPECT_EQ(log, std::vector<std::string>{"first"});
  auto* throughObserver =
      new TestForwarding(new TestEntry(kAllNotificationTypes, &log, "second"), true);
  DestroyObject(static_cast<NotificationObserver*>(throughObserver));
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
}

TEST(ForwardingEntry, WithoutInnerAnswersTheDefaults) {
  SpyEntry inner;
  inner.cloneFails = true;
  TestForwarding original(&inner, false);
  // A deep copy whose inner fails to clone has no inner; it does not fall back to sharing the
  // original's.
  TestForwarding empty(original, true);
  ASSERT_EQ(empty.Inner(), nullptr);

  FileSystemEntry* cursor = &inner;
  // A non-null marker that is never dereferenced: OpenStream must set it to null even when it
  // fails, while the cursor and the record stay untouched.
  ByteStream* stream = reinterpret_cast<ByteStream*>(&cursor);
  EntryTime record{};
  record.year = 1999;
  EXPECT_EQ(std::u16string(empty.GetName()), u"");
  EXPECT_EQ(empty.GetSize(), -1);
  EXPECT_EQ(empty.GetComponentCount(), 0);
  EXPECT_EQ(empty.GetComponent(0), nullptr);
  EXPECT_EQ(empty.FindComponent(kNotificationSourceId), nullptr);
  const int32_t results[] = {empty.GetFirstChild(&cursor),   empty.GetNextChild(&cursor),
                             empty.EndEnumeration(&cursor),  empty.OpenStream(&stream),
                             empty.GetModifiedTime(&record), empty.GetAccessedTime(&record),
                             empty.GetCreatedTime(&record)};
  for (int32_t result : results) EXPECT_EQ(result, kEntryNotSupported);
  EXPECT_EQ(cursor, &inner);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(record.year, 1999);
  EXPECT_EQ(empty.GetContentLength(), 0);
  EXPECT_EQ(empty.IsFolder(), 0);
}

TEST(ForwardingEntry, ForwardsCallsToTheInner) {
  TestEntry inner;
  TestForwarding forwarding(&inner, false);
  // TestEntry::OpenStream does not touch its argument, so the null checked below comes from the
  // forwarding entry.
  ByteStream* stream = reinterpret_cast<ByteStream*>(&inner);
  EXPECT_EQ(forwarding.OpenStream(&stream), kEntryNotOpen);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(std::u16string(forwarding.GetName()), u"test");
  EXPECT_EQ(forwarding.IsFolder(), 1);
  EntryTime record{};
  EXPECT_EQ(forwarding.GetCreatedTime(&record), kEntrySuccess);
  EXPECT_EQ(record.year, 2005);
}

}  // namespace
}  // namespace lumenhall

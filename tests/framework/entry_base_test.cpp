/*
 * Checks how an entry keeps its components and how its lifetime ends. Components are found by
 * index or by id, and destruction can start from a delete, from the face of a component, or from
 * the last released reference. A shared string log records the order in which the entry and its
 * logged components go.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/framework/test_entry.h"

namespace lumenhall {
namespace {

using testing::LoggedComponent;
using testing::TestEntry;

TEST(EntryBase, EmptyEntryHasOnlyItsSource) {
  TestEntry entry;
  // The entry registers its own source at index 0. Removing it merely takes it off the list; the
  // entry goes on living.
  entry.RemoveComponent(entry.GetComponent(0));
  EXPECT_EQ(entry.GetComponentCount(), 0);
  EXPECT_EQ(entry.GetComponent(0), nullptr);
  EXPECT_EQ(entry.FindComponent(kNotificationSourceId), nullptr);
  EXPECT_EQ(entry.FindComponent(0), nullptr);
}

// The slots are 0 source, 1 A, 2 B, 3 null, 4 C. The null slot counts towards the five, and id 7
// finds C rather than A because the later registration wins.
TEST(EntryBase, LastRegisteredWinsAndNullSlotsAreSkipped) {
  std::vector<std::string> log;
  auto* entry = new TestEntry(kAllNotificationTypes, &log);
  Component* source = entry->GetComponent(0);
  auto* a = new LoggedComponent(7, "A", &log);
  auto* b = new LoggedComponent(9, "B", &log);
  auto* c = new LoggedComponent(7, "C", &log);
  entry->AddComponent(a);
  entry->AddComponent(b);
  entry->AddComponent(nullptr);
  entry->AddComponent(c);

  EXPECT_EQ(entry->GetComponentCount(), 5);
  EXPECT_EQ(entry->FindComponent(7), c);
  EXPECT_EQ(entry->FindComponent(9), b);
  EXPECT_EQ(entry->FindComponent(8), nullptr);
  EXPECT_EQ(entry->FindComponent(kNotificationSourceId), source);
  EXPECT_EQ(entry->GetComponent(3), nullptr);
  EXPECT_EQ(entry->GetComponent(4), c);
  EXPECT_EQ(entry->GetComponent(5), nullptr);
  EXPECT_EQ(entry->GetComponent(-1), nullptr);

  // Removal takes the first occurrence only and moves the rest down.
  entry->RemoveComponent(a);
  EXPECT_EQ(entry->GetComponent(1), b);
  EXPECT_EQ(entry->FindComponent(7), c);
  entry->RemoveComponent(a);  // not there: nothing happens
  EXPECT_EQ(entry->GetComponentCount(), 4);
  // Removal handed ownership back, so the test deletes A itself; the log is cleared afterwards to
  // drop what that wrote.
  delete a;
  log.clear();

  // Registered components go in registration order, after the entry's own
  // part was taken out; the null slot is neither called nor destroyed.
  delete entry;
  EXPECT_EQ(log, (std::vector<std::string>{"entry", "B", "C"}));
}

TEST(EntryBase, DestroyingThroughTheSourceFaceDestroysTheWholeEntry) {
  std::vector<std::string> log;
  auto* entry = new TestEntry(kAllNotificationTypes, &log);
  entry->AddComponent(new LoggedComponent(1, "A", &log));
  Component* face = entry->FindComponent(kNotificationSourceId);
  // The source is part of the entry, so destroying it by this pointer must run the entry's whole
  // destructor, including that of the registered component.
  DestroyObject(face);
  EXPECT_EQ(log, (std::vector<std::string>{"entry", "A"}));
}

TEST(RefCountedEntry, CountsReferences) {
  std::vector<std::string> log;
  auto* entry = new TestEntry(kAllNotificationTypes, &log);
  EXPECT_EQ(entry->ReferenceCount(), 1);
  entry->AddReference();
  entry->ReleaseReference();
  EXPECT_EQ(entry->ReferenceCount(), 1);
  EXPECT_TRUE(log.empty());
  // A new entry starts with one reference, so this release is the last one and destroys it; the
  // pointer must not be used afterwards.
  entry->ReleaseReference();
  EXPECT_EQ(log, std::vector<std::string>{"entry"});
}

}  // namespace
}  // namespace lumenhall

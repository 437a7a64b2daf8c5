#include "framework/property_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumenhall {
namespace {

using Walk = std::vector<std::pair<int32_t, std::u16string>>;

// Needs a set that returns an iterator and gives a text for each valid row, since a null cannot be
// turned into a u16string.
Walk WalkOf(PropertySet& set) {
  Walk walk;
  std::unique_ptr<PropertyIterator, ObjectDeleter> it(set.CreateIterator());
  for (; it->IsValid() != 0; it->Next()) walk.emplace_back(it->GetKey(), it->GetValue());
  return walk;
}

TEST(PropertyTable, EmptyTableIteratorIsPastTheEndAtOnce) {
  PropertyTable table;
  EXPECT_EQ(table.GetCount(), 0);
  std::unique_ptr<PropertyIterator, ObjectDeleter> it(table.CreateIterator());
  EXPECT_EQ(it->IsValid(), 0);
  EXPECT_EQ(it->GetKey(), kPropertyKeyPastEnd);
  EXPECT_EQ(it->GetValue(), nullptr);
  EXPECT_EQ(it->Next(), 0);
}

TEST(PropertyTable, IteratesAscendingIdentifiersNegativesFirst) {
  PropertyTable table;
  table.Set(3, u"b");
  table.Set(1, u"a");
  table.Set(2, u"");
  table.Set(-5, u"n");
  table.Set(7, nullptr);  // absent: nothing to remove
  EXPECT_EQ(table.GetCount(), 4);
  EXPECT_EQ(WalkOf(table), (Walk{{-5, u"n"}, {1, u"a"}, {2, u""}, {3, u"b"}}));

  table.Set(1, nullptr);
  EXPECT_EQ(table.Get(1), nullptr);
  EXPECT_EQ(table.GetCount(), 3);
  table.Set(3, u"first");
  table.Set(3, u"second");
  EXPECT_EQ(std::u16string(table.Get(3)), u"second");
  EXPECT_EQ(table.GetCount(), 3);
}

TEST(PropertyTable, IteratorWalksASnapshotOfTheMap) {
  PropertyTable table;
  table.Set(1, u"a");
  table.Set(2, u"b");
  std::unique_ptr<PropertyIterator, ObjectDeleter> it(table.CreateIterator());
  // Key 0 would sort before 1, so an iterator that followed the map could meet it; this one still
  // yields just 1 and 2.
  table.Set(0, u"added later");
  EXPECT_EQ(it->GetKey(), 1);
  EXPECT_EQ(it->Next(), 1);
  EXPECT_EQ(it->GetKey(), 2);
  EXPECT_EQ(it->Next(), 0);
}

// A set whose iterator hands out properties without text, which a table skips
// when it copies and iterates.
class SparseSet : public PropertySet {
 public:
  LUMENHALL_HOST_DESTRUCTOR(SparseSet)
  int32_t GetCount() override { return 3; }
  PropertyIterator* CreateIterator() override { return failIterator ? nullptr : new Iterator; }
  // Always null, so a copy can get the texts only from the iterator.
  const char16_t* Get(int32_t) override { return nullptr; }
  bool failIterator = false;

 private:
  class Iterator : public PropertyIterator {
   public:
    LUMENHALL_HOST_DESTRUCTOR(Iterator)
    int32_t GetKey() override { return IsValid() ? rows_[i_].first : kPropertyKeyPastEnd; }
    const char16_t* GetValue() override { return IsValid() ? rows_[i_].second : nullptr; }
    int32_t IsValid() override { return i_ < 3 ? 1 : 0; }
    int32_t Next() override {
      ++i_;
      return IsValid();
    }

   private:
    // Row 2 is valid but has a null text: a copy must go on to row 3 and not take the null for the
    // end.
    const std::pair<int32_t, const char16_t*> rows_[3] = {{1, u"x"}, {2, nullptr}, {3, u"z"}};
    int i_ = 0;
  };
};

TEST(PropertyTable, CopiesTextsOfAnySet) {
  SparseSet sparse;
  PropertyTable copy(sparse);
  EXPECT_EQ(WalkOf(copy), (Walk{{1, u"x"}, {3, u"z"}}));

  sparse.failIterator = true;
  copy.CopyFrom(sparse);
  // A source that gives no iterator empties the table; the two texts copied before are not kept.
  EXPECT_EQ(copy.GetCount(), 0);

  auto source = std::make_unique<PropertyTable>();
  source->Set(4, u"creator");
  PropertyTable table(*source);
  PropertyTable assigned;
  assigned = *source;
  // Destroying the source before reading proves that both copies hold their own texts.
  source.reset();
  EXPECT_EQ(std::u16string(table.Get(4)), u"creator");
  EXPECT_EQ(std::u16string(assigned.Get(4)), u"creator");

  table.CopyFrom(table);
  EXPECT_EQ(WalkOf(table), (Walk{{4, u"creator"}}));
}

// A text handed out stays valid while other properties come and go (the host may hold it).
TEST(PropertyTable, TextStaysValidWhileOtherPropertiesChange) {
  PropertyTable table;
  table.Set(20, u"kept text");
  const char16_t* kept = table.Get(20);
  for (int32_t key = 0; key < 40; ++key) {
    if (key != 20) table.Set(key, u"another");
  }
  for (int32_t key = 0; key < 20; ++key) table.Set(key, nullptr);
  // Same address, not just equal text, after 39 insertions and 20 removals. Keys 20 to 39 remain,
  // hence the count of 20.
  EXPECT_EQ(table.Get(20), kept);
  EXPECT_EQ(std::u16string(kept), u"kept text");
  EXPECT_EQ(table.GetCount(), 20);
  table.Set(20, u"replaced");
  EXPECT_EQ(std::u16string(table.Get(20)), u"replaced");
}

// A shared text is handed out as it is, no copy; every copy of the table owns its own
// copies, so it lives on when the shared texts change or go.
TEST(PropertyTable, SharedTextsAreHandedOutAsTheyAreAndCopiesOwnTheirs) {
  auto shared = std::make_unique<std::u16string>(u"the record's title");
  PropertyTable table;
  table.Share(3, shared->c_str());
  table.Set(1, u"own");
  table.Share(14, u"");
  EXPECT_EQ(table.Get(3), shared->c_str());
  EXPECT_EQ(WalkOf(table), (Walk{{1, u"own"}, {3, u"the record's title"}, {14, u""}}));

  PropertyTable copy(table);
  PropertyTable assigned;
  assigned = table;
  PropertyTable copiedFrom;
  copiedFrom.CopyFrom(table);
  EXPECT_NE(copy.Get(3), shared->c_str());
  (*shared)[0] = u'T';
  table.Share(3, nullptr);  // removes, as Set does
  EXPECT_EQ(table.Get(3), nullptr);
  shared.reset();
  for (PropertyTable* lasting : {&copy, &assigned, &copiedFrom}) {
    EXPECT_EQ(WalkOf(*lasting), (Walk{{1, u"own"}, {3, u"the record's title"}, {14, u""}}));
  }

  // A text set over a shared one is the table's own; a table may set a text it hands out.
  std::u16string other = u"shared again";
  copy.Share(1, other.c_str());
  copy.Set(1, copy.Get(1));
  other[0] = u'S';
  EXPECT_EQ(std::u16string(copy.Get(1)), u"shared again");
  copy.Set(3, copy.Get(3));
  EXPECT_EQ(std::u16string(copy.Get(3)), u"the record's title");
}

}  // namespace
}  // namespace lumenhall

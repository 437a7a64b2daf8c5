/*
 * Checks the zero-terminated list of notification types: how its storage grows, how it searches,
 * and how it is built from a set or as the complement of another list. Because 0 ends a list, it
 * can never be a member.
 */
#include "framework/type_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumenhall {
namespace {

std::vector<int32_t> Members(const TypeList& list) {
  return std::vector<int32_t>(list.Values(), list.Values() + list.Length());
}

TEST(TypeList, StartsWithSixZeroValuesAndGrowsToTwiceNPlusTwo) {
  TypeList list;
  EXPECT_EQ(list.Capacity(), 6);
  EXPECT_EQ(list.Length(), 0);
  EXPECT_EQ(list.Values()[0], 0);
  EXPECT_EQ(list.Values()[1], 0);

  const int32_t four[] = {1, 2, 3, 4, 0};
  list.Assign(four);
  EXPECT_EQ(list.Capacity(), 6);  // 4 values fit: 4 + 2 <= 6
  // Five values need 5 + 2 = 7 places, more than 6, so the capacity becomes 2 * 5 + 2 = 12.
  const int32_t five[] = {1, 2, 3, 4, 5, 0};
  list.Assign(five);
  EXPECT_EQ(list.Capacity(), 12);
  list.Assign(four);
  EXPECT_EQ(list.Capacity(), 12);  // never shrinks
  EXPECT_EQ(Members(list), (std::vector<int32_t>{1, 2, 3, 4}));
  // This place held 5 before; the shorter list must write its own end there.
  EXPECT_EQ(list.Values()[4], 0);

  list.Assign(nullptr);
  // Assigning null leaves the four values in place.
  EXPECT_EQ(list.Length(), 4);
  EXPECT_EQ(TypeList(nullptr).Length(), 0);
}

TEST(TypeList, IndexOf) {
  const int32_t values[] = {1, 3, 3, 0};
  const TypeList list(values);
  EXPECT_EQ(list.IndexOf(3, 0), 1);
  EXPECT_EQ(list.IndexOf(3, 2), 2);
  // Starting at the length itself finds nothing.
  EXPECT_EQ(list.IndexOf(3, 3), -1);
  EXPECT_EQ(list.IndexOf(2, 0), -1);
}

TEST(TypeList, AllTypesExcept) {
  const int32_t twoFour[] = {2, 4, 0};
  EXPECT_EQ(Members(TypeList::AllTypesExcept(TypeList(twoFour))), (std::vector<int32_t>{1, 3, 5}));
  EXPECT_EQ(Members(TypeList::AllTypesExcept(TypeList())), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(TypeList::AllTypesExcept(TypeList(kAllNotificationTypes)).Length(), 0);
}

TEST(TypeList, FromASetIsAscending) {
  // The 0 in the set is dropped.
  EXPECT_EQ(Members(TypeList(std::set<int32_t>{5, 0, 4})), (std::vector<int32_t>{4, 5}));
}

}  // namespace
}  // namespace lumenhall

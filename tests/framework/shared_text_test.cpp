#include "framework/shared_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lumenhall {
namespace {

std::u16string Of(const SharedText& text) {
  return std::u16string(text.Text(), static_cast<size_t>(text.Length()));
}

TEST(SharedText, EmptyNullAndCountedTexts) {
  const struct {
    SharedText text;
    std::u16string expected;
  } cases[] = {
      {SharedText(), u""},
      {SharedText(nullptr), u""},
      {SharedText(u""), u""},
      {SharedText(u"abc"), u"abc"},
      {SharedText(u"abcdef", 3), u"abc"},
      {SharedText(u"abc", 0), u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Of(c.text), c.expected);
    EXPECT_EQ(c.text.Text()[c.text.Length()], 0);
  }
}

// Copies share one buffer; assignments, also of a text to itself, keep what they hold; a text
// moved from is empty.
TEST(SharedText, CopiesShareTheBufferAndOutliveEachOther) {
  auto first = std::make_unique<SharedText>(u"Träumerei");
  SharedText copy(*first);
  EXPECT_EQ(copy.Text(), first->Text());
  SharedText assigned(u"other");
  assigned = copy;
  const SharedText& alias = assigned;
  assigned = alias;
  first.reset();
  EXPECT_EQ(Of(copy), u"Träumerei");
  EXPECT_EQ(Of(assigned), u"Träumerei");

  SharedText moved(std::move(copy));
  EXPECT_EQ(Of(copy), u"");
  assigned = std::move(moved);
  EXPECT_EQ(Of(moved), u"");
  SharedText& self = assigned;
  assigned = std::move(self);
  EXPECT_EQ(Of(assigned), u"Träumerei");
}

// Copies of one text made and dropped on several threads at once (the host's threads hold
// the tables of entries that share texts).
TEST(SharedText, CopiesOnSeveralThreads) {
  const SharedText text(u"shared by many");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&text] {
      for (int i = 0; i < 10000; ++i) {
        SharedText copy(text);
        SharedText again = copy;
        if (again.Length() != 14) std::abort();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Of(text), u"shared by many");
}

}  // namespace
}  // namespace lumenhall

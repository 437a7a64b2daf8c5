/*
 * Checks the narrow and wide string classes from the outside: their buffers, assignment,
 * appending, moving, searching, replacing and formatting. Two templates hold the buffer rules that
 * both classes share, and the remaining tests pin exact results, mostly at the edges: null texts,
 * starts at or past the end, and sources inside the string's own buffer. Buffer addresses are
 * compared where it matters whether a text was copied or handed over.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "text/narrow_string.h"
#include "text/wide_string.h"

namespace lumenhall {
namespace {

std::u16string Units(const WideString& s) { return std::u16string(s.Text(), s.Length()); }

template <typename S>
bool ZeroFromTerminator(const S& s) {
  // Starts at the terminator itself and runs to the last unit of the buffer, so Capacity() has to
  // include the terminator's unit.
  for (int32_t i = s.Length(); i < s.Capacity(); ++i) {
    if (s.Text()[i] != 0) return false;
  }
  return true;
}

// What callers rely on of the buffer: a new string is an empty text with its terminator, and
// Reserve makes room for the units asked for and a terminator, keeps the text, never takes
// room away, and leaves the units past the terminator zero.
template <typename S, typename Unit>
void ExpectReserveKeepsTheText(const Unit* text) {
  S fresh;
  EXPECT_EQ(fresh.Length(), 0);
  EXPECT_EQ(fresh.Text()[0], 0);
  EXPECT_TRUE(ZeroFromTerminator(fresh));

  S s(text);
  const std::basic_string<Unit> original(text);
  // The sizes run through the same string, so growth adds up. They cover a negative size, sizes
  // below, at and just above the text's 3 units, and a small one after 100, which must not give
  // room back.
  for (int32_t n : {-1, 0, 2, 3, 4, 5, 6, 11, 12, 13, 100, 3}) {
    SCOPED_TRACE(n);
    int32_t before = s.Capacity();
    s.Reserve(n);
    EXPECT_GT(s.Capacity(), n) << "room for n units and the terminator";
    EXPECT_GE(s.Capacity(), before) << "the buffer never shrinks";
    EXPECT_EQ(std::basic_string<Unit>(s.Text(), s.Length()), original);
    EXPECT_TRUE(ZeroFromTerminator(s));
  }
}

TEST(GrowableString, ANewStringIsEmptyAndReserveKeepsTheText) {
  ExpectReserveKeepsTheText<NarrowString>("abc");
  ExpectReserveKeepsTheText<WideString>(u"abc");
}

TEST(GrowableString, ConstructionZeroesThePastTheText) {
  std::string hundred(100, 'x');
  NarrowString s(hundred.c_str());
  // 202 is 2 * (100 + 1), so there is spare room behind the text, and the check below covers units
  // 100 to 201.
  EXPECT_EQ(s.Capacity(), 202);
  EXPECT_EQ(s.Length(), 100);
  EXPECT_TRUE(ZeroFromTerminator(s));

  NarrowString counted("abcdef", 3);
  EXPECT_STREQ(counted.Text(), "abc");
  NarrowString fromNull(nullptr);
  EXPECT_EQ(fromNull.Length(), 0);

  NarrowString copy(s);
  EXPECT_NE(copy.Text(), s.Text()) << "copies own their buffer";
  EXPECT_EQ(copy.Length(), 100);
  EXPECT_TRUE(ZeroFromTerminator(copy));

  NarrowString assigned("a much longer text than the short one");
  // The new text is shorter than the old one, so remains of the old text behind the terminator
  // would show up in the check below.
  assigned = NarrowString("ab");
  EXPECT_STREQ(assigned.Text(), "ab");
  EXPECT_TRUE(ZeroFromTerminator(assigned));
}

TEST(GrowableString, AssignAndAppend) {
  NarrowString s("abc");
  // Assigning null leaves the text as it was, unlike construction from null, which gives an empty
  // string.
  s.Assign(static_cast<const char*>(nullptr));
  EXPECT_STREQ(s.Text(), "abc");
  s.Assign(s);
  EXPECT_STREQ(s.Text(), "abc");
  s.Append("def");
  EXPECT_STREQ(s.Text(), "abcdef");
  // Growing may replace the buffer that the argument points into, so the appended "cdef" has to be
  // read correctly even then.
  s.Append(s.Text() + 2);  // a text inside the string's own buffer
  EXPECT_STREQ(s.Text(), "abcdefcdef");
  EXPECT_EQ(s.Length(), 10);
  // Source and destination overlap here: "efcdef" moves to the front of the buffer it is read
  // from.
  s.Assign(s.Text() + 4);
  EXPECT_STREQ(s.Text(), "efcdef");
  s.Append(nullptr);
  EXPECT_EQ(s.Length(), 6);

  std::string longText;
  NarrowString grown;
  // Reaches 10000 characters in small steps, so text lost or doubled in any growth along the way
  // would show in the comparison.
  for (int i = 0; i < 1000; ++i) {
    grown.Append("0123456789");
    longText += "0123456789";
  }
  EXPECT_EQ(std::string(grown.Text()), longText);
}

// A move hands the buffer over; the string moved from is empty and works as any other.
TEST(WideString, MoveHandsTheBufferOverAndLeavesAnEmptyString) {
  WideString source(u"a text longer than the first buffer");
  const char16_t* buffer = source.Text();
  WideString moved(std::move(source));
  // The same address proves that the text was not copied.
  EXPECT_EQ(moved.Text(), buffer);
  EXPECT_EQ(source.Length(), 0);
  EXPECT_EQ(CompareWide(source.Text(), u""), 0);
  source.Append(u"again");
  EXPECT_EQ(CompareWide(source.Text(), u"again"), 0);

  WideString target(u"old");
  target = std::move(moved);
  EXPECT_EQ(target.Text(), buffer);
  EXPECT_EQ(moved.Length(), 0);
  moved = target;  // copied into the string moved from
  EXPECT_EQ(CompareWide(moved.Text(), target.Text()), 0);
  EXPECT_NE(moved.Text(), target.Text());
  WideString emptied(u"x");
  WideString taker(std::move(emptied));
  emptied = WideString(u"new text");  // the shared empty buffer is never freed nor written
  EXPECT_EQ(CompareWide(emptied.Text(), u"new text"), 0);
}

TEST(NarrowString, FindCharacter) {
  NarrowString s("a/b/c");
  EXPECT_EQ(s.Find('/'), 1);
  EXPECT_EQ(s.Find('/', 2), 3);
  EXPECT_EQ(s.Find('x'), -1);
  // 5 is the length and 9 lies past it; both starts must give -1 without finding anything.
  EXPECT_EQ(s.Find('c', 5), -1);
  EXPECT_EQ(s.Find('a', 9), -1);
}

TEST(NarrowString, FormatString) {
  NarrowString s("old");
  EXPECT_EQ(FormatString(s, "%d", 42), 2);
  EXPECT_STREQ(s.Text(), "42");
  // 4294967296 is 2 to the power of 32, which a 32-bit argument could not carry. The length is 5
  // for "size-" plus 10 digits.
  EXPECT_EQ(FormatString(s, "%s-%lld", "size", 4294967296LL), 15);
  EXPECT_STREQ(s.Text(), "size-4294967296");

  std::string huge(20000, 'y');
  int32_t length = FormatString(s, "%s", huge.c_str());
  // The result is the length actually stored, not the 20000 that snprintf would report. 16383
  // leaves one character of a 16384-character buffer for the terminator.
  EXPECT_EQ(length, 16383) << "cut at the scratch buffer, never past it";
  EXPECT_EQ(s.Length(), 16383);
}

TEST(CompareWide, Cases) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int32_t n;
    bool equal;
  } cases[] = {
      {u"abc", u"abc", -1, true},   {u"abc", u"abd", 2, true},    {u"abc", u"abd", 3, false},
      {u"ab", u"abc", -1, false},   {u"ab", u"abc", 3, false},    {u"ab", u"ab", 10, true},
      {u"abc", u"xyz", 0, true},    {nullptr, u"", -1, true},     {nullptr, u"a", -1, false},
      {u"", u"", 5, true},
  };
  // An n of -1 compares whole texts, and 0 makes any two equal. A terminator ends the comparison
  // early, so "ab" equals "ab" for n = 10 but differs from "abc" for n = 3. Null counts as an
  // empty text.
  for (const Case& c : cases) {
    EXPECT_EQ(CompareWide(c.a, c.b, c.n) == 0, c.equal)
        << (c.a ? std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a)) : "null");
  }
}

TEST(WideString, FindAndMid) {
  WideString s(u"one two one");
  EXPECT_EQ(s.Find(u"one"), 0);
  EXPECT_EQ(s.Find(u"one", 1), 8);
  EXPECT_EQ(s.Find(u"three"), -1);
  EXPECT_EQ(s.Find(u"onex", 8), -1) << "a pattern running past the end does not match";
  EXPECT_EQ(s.Find(u"", 3), 3);
  EXPECT_EQ(s.Find(nullptr, 3), 3);
  // An empty pattern is found at its start position only inside the text; at 11, the length, the
  // answer is -1, although Mid(11) below accepts that position and gives an empty string.
  EXPECT_EQ(s.Find(u"", 11), -1);

  EXPECT_EQ(Units(s.Mid(4, 3)), u"two");
  EXPECT_EQ(Units(s.Mid(4)), u"two one");
  // A count reaching past the end is cut to the 3 units that are left.
  EXPECT_EQ(Units(s.Mid(8, 100)), u"one");
  EXPECT_EQ(Units(s.Mid(11)), u"");
  EXPECT_EQ(Units(s.Mid(50, 2)), u"");
}

TEST(WideString, ReplaceAll) {
  struct Case {
    const char16_t* text;
    const char16_t* pattern;
    const char16_t* replacement;
    const char16_t* expected;
  } cases[] = {
      {u"a#b#", u"#", u"%23", u"a%23b%23"},
      {u"", u"#", u"%23", u""},
      {u"aaa", u"aa", u"b", u"ba"},  // matches never overlap
      {u"%%", u"%", u"%25", u"%25%25"},  // the replacement is never scanned again
      {u"abc", u"x", u"y", u"abc"},
      {u"abc", u"b", u"", u"ac"},
  };
  for (const Case& c : cases) {
    WideString s(c.text);
    s.ReplaceAll(c.pattern, c.replacement);
    EXPECT_EQ(Units(s), std::u16string(c.expected));
  }
  WideString chained(u"a b%");
  // Percent signs must go first: replacing the space before them would turn its "%20" into
  // "%2520".
  chained.ReplaceAll(u"%", u"%25");
  chained.ReplaceAll(u" ", u"%20");
  EXPECT_EQ(Units(chained), u"a%20b%25");
}

TEST(WideString, MakeLowerChangesOnlyAToZ) {
  WideString s(u"ABC-Def");
  s.MakeLower();
  EXPECT_EQ(Units(s), u"abc-def");
  // Letters outside A to Z, and characters no 8-bit code page holds, stay as they are.
  WideString wide(u"ÄÖÜ Straße Ω 日本 \U0001F3B5 XY");
  wide.MakeLower();
  EXPECT_EQ(Units(wide), u"ÄÖÜ straße Ω 日本 \U0001F3B5 xy");
}

}  // namespace
}  // namespace lumenhall

/*
 * Checks the conversions between UTF-16 and 8-bit text, then the raw copy routines beneath one
 * header. Texts go through NarrowFromWide and back through WideFromNarrow, and the results are
 * compared by content and length. The UTF-8 expectations hold on every platform, while the ANSI
 * and OEM ones depend on the system. The copy tests cover limits, null sources and who owns the
 * returned buffer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "text/conversions.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace lumenhall {
namespace {

// Built from Text() and Length() together, so a wrong length fails the comparison even where the
// characters before the terminator are right.
std::u16string Units(const WideString& s) { return std::u16string(s.Text(), s.Length()); }
std::string Bytes(const NarrowString& s) { return std::string(s.Text(), s.Length()); }

TEST(Conversions, Utf8RoundTrips) {
  const std::u16string texts[] = {
      u"",
      u"plain ASCII",
      u"München",
      u"Ελληνικά — кириллица — 日本語",
      u"\U0001F3B5 outside the Basic Multilingual Plane \U00010348",
  };
  for (const std::u16string& text : texts) {
    NarrowString utf8 = NarrowFromWide(kCodePageUtf8, text.c_str());
    WideString back = WideFromNarrow(kCodePageUtf8, utf8.Text());
    EXPECT_EQ(Units(back), text);
  }
  NarrowString munich = NarrowFromWide(kCodePageUtf8, u"München");
  // Lengths count units of the string's own encoding: ü is one UTF-16 unit but the two bytes C3
  // BC, so 7 units become 8 bytes.
  EXPECT_EQ(munich.Length(), 8);
  EXPECT_EQ(Bytes(munich), "M\xC3\xBCnchen");
  EXPECT_EQ(WideFromNarrow(kCodePageUtf8, munich.Text()).Length(), 7);
  EXPECT_EQ(Bytes(NarrowFromWide(kCodePageUtf8, u"\U0001F3B5")), "\xF0\x9F\x8E\xB5");
}

TEST(Conversions, CountAndNull) {
  // The count limits the units read from the source, and without one the text is read to its
  // terminator.
  EXPECT_EQ(Bytes(NarrowFromWide(kCodePageUtf8, u"abcdef", 3)), "abc");
  EXPECT_EQ(Units(WideFromNarrow(kCodePageUtf8, "abcdef", 2)), u"ab");
  EXPECT_EQ(NarrowFromWide(kCodePageUtf8, nullptr).Length(), 0);
  EXPECT_EQ(WideFromNarrow(kCodePageUtf8, nullptr).Length(), 0);
}

TEST(Conversions, AnsiAndOemAreTheSystemsCodePages) {
#if defined(_WIN32)
  // Windows converts them itself; an English system (and a fresh Wine prefix) has
  // Windows-1252 as its ANSI and 437 as its OEM code page.
  if (GetACP() != 1252 || GetOEMCP() != 437) GTEST_SKIP() << "not an English system";
  EXPECT_EQ(Bytes(NarrowFromWide(kCodePageAnsi, u"ü")), "\xFC");
  EXPECT_EQ(Units(WideFromNarrow(kCodePageAnsi, "\xFC")), u"ü");
  EXPECT_EQ(Bytes(NarrowFromWide(kCodePageOem, u"ü")), "\x81");
  EXPECT_EQ(Units(WideFromNarrow(kCodePageOem, "\x81")), u"ü");
  // UTF-8 stays our own converter.
  EXPECT_EQ(Bytes(NarrowFromWide(kCodePageUtf8, u"ü")), "\xC3\xBC");
#else
  // The system's narrow encoding, UTF-8 here.
  EXPECT_EQ(Bytes(NarrowFromWide(kCodePageAnsi, u"ü")), "\xC3\xBC");
  EXPECT_EQ(Units(WideFromNarrow(kCodePageOem, "\xC3\xBC")), u"ü");
#endif
}

TEST(Conversions, InvalidInputBecomesReplacementCharacter) {
  // A sequence that starts well and then breaks, such as E2 82, gives one U+FFFD. ED A0 80 gives
  // three, because A0 may not follow ED, so each byte is refused by itself.
  struct Case {
    const char* utf8;
    std::u16string expected;
  } cases[] = {
      {"a\x80z", u"a\uFFFDz"},                  // stray continuation byte
      {"a\xC3", u"a\uFFFD"},                    // truncated sequence at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82x", u"\uFFFDx"},                // broken in the middle
      {"\xFF ok", u"\uFFFD ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Units(WideFromNarrow(kCodePageUtf8, c.utf8)), c.expected) << c.utf8;
  }
  const char16_t loneHigh[] = {u'a', 0xD83C, u'b', 0};
  const char16_t loneLow[] = {0xDFB5, 0};
  // The literal is split because a hex escape takes in every hex digit that follows: "\xBDb" would
  // be read as one escape.
  EXPECT_EQ(Bytes(NarrowFromWide(kCodePageUtf8, loneHigh)), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Bytes(NarrowFromWide(kCodePageUtf8, loneLow)), "\xEF\xBF\xBD");
}

TEST(CopyRoutines, LimitsTargetsAndNull) {
  char target[8] = "zzzzzzz";
  EXPECT_EQ(CopyNarrow("abcdef", target, 3), target);
  EXPECT_STREQ(target, "abc");
  EXPECT_EQ(CopyNarrow(nullptr, target), nullptr);
  EXPECT_STREQ(target, "abc") << "a null source writes nothing";

  // With a null target the routine allocates the buffer and the caller owns it, here through
  // delete[]. The limit of 99 is an upper bound, and the copy ends at the terminator after 5
  // units.
  std::unique_ptr<char16_t[]> wide(CopyWide(u"hello", nullptr, 99));
  EXPECT_EQ(std::u16string(wide.get()), u"hello");

  const char16_t high[] = {0x0141, u'x', 0};
  std::unique_ptr<char[]> narrowed(CopyNarrowing(high, nullptr));
  EXPECT_EQ(static_cast<unsigned char>(narrowed[0]), 0x41) << "keeps the low 8 bits";
  EXPECT_EQ(narrowed[1], 'x');

  // Byte E9 must become U+00E9, not the sign-extended FFE9, and the count of 2 leaves out the
  // third byte.
  std::unique_ptr<char16_t[]> widened(CopyWidening("\xE9t\xE9", nullptr, 2));
  EXPECT_EQ(std::u16string(widened.get()), u"\u00E9t") << "each byte becomes one unit";
}

}  // namespace
}  // namespace lumenhall

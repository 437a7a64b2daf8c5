/*
 * Checks UTF-8 decoding one code point at a time, then encoding, then the whole-string conversions
 * to and from UTF-16. DecodeUtf8 reports validity, the code point and the bytes used, so a caller
 * can step over bad input and go on.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace lumenhall {
namespace {

TEST(Utf8, DecodesOneCodePointOrOneMaximalIllFormedSubsequence) {
  // For bad input the length covers only the bytes that could still begin a valid sequence: 3 for
  // F0 9F 8E before "z", but 1 for E0 80 80, as 80 may not follow E0.
  const struct {
    const char* name;
    std::string text;
    bool valid;
    char32_t code;
    size_t length;
  } cases[] = {
      {"ASCII", "a", true, U'a', 1},
      {"two bytes", "\xC3\xA9z", true, 0xE9, 2},
      {"three bytes", "\xE2\x82\xAC", true, 0x20AC, 3},
      {"four bytes", "\xF0\x9F\x8E\xB5", true, 0x1F3B5, 4},
      {"the last scalar value", "\xF4\x8F\xBF\xBF", true, 0x10FFFF, 4},
      {"a stray continuation byte", "\x80", false, kReplacementCharacter, 1},
      {"a byte that starts nothing", "\xFF", false, kReplacementCharacter, 1},
      {"an overlong form", "\xC0\xAF", false, kReplacementCharacter, 1},
      {"an overlong three-byte form", "\xE0\x80\x80", false, kReplacementCharacter, 1},
      {"an encoded surrogate", "\xED\xA0\x80", false, kReplacementCharacter, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, kReplacementCharacter, 1},
      {"cut at the end", "\xE2\x82", false, kReplacementCharacter, 2},
      {"broken in the middle", "\xF0\x9F\x8Ez", false, kReplacementCharacter, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char32_t code = 0;
    size_t length = 0;
    EXPECT_EQ(DecodeUtf8(c.text, &code, &length), c.valid);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(length, c.length);
  }
}

TEST(Utf8, EncodesEveryLength) {
  // The values take one, two, three and four bytes. U+FFFD is also what bad input decodes to, so
  // only the returned flag tells a real one apart.
  for (char32_t code : {char32_t{0x41}, char32_t{0x7FF}, char32_t{0xFFFD}, char32_t{0x10FFFF}}) {
    char bytes[kMaxUtf8Length];
    const size_t length = EncodeUtf8(code, bytes);
    char32_t back = 0;
    size_t read = 0;
    // The encoder's length bounds the view, so the buffer needs no terminator.
    ASSERT_TRUE(DecodeUtf8(std::string_view(bytes, length), &back, &read));
    EXPECT_EQ(back, code);
    EXPECT_EQ(read, length);
  }
  EXPECT_EQ(Utf8FromUtf16(u"\U0001F3B5"), "\xF0\x9F\x8E\xB5");
  EXPECT_EQ(Utf16FromUtf8("a\x80z"), u"a\uFFFDz");
}

}  // namespace
}  // namespace lumenhall

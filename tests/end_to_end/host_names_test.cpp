// The host program's naming rules on their own: UTF-16 to UTF-8, escapes, path components and
// the suffixes of equal names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/names.h"
#include "host/utf8.h"

namespace lumenhall {
namespace host {
namespace {

TEST(HostUtf8, ConvertsEveryPlaneAndReplacesLoneSurrogates) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"Café", "Café"},
      {u"日本", "日本"},
      {u"\U0001F3B5 note", "\U0001F3B5 note"},
      {std::u16string(u"a") + char16_t(0xD800) + u"b", "a\uFFFDb"},  // high without low
      {std::u16string(1, char16_t(0xDC00)) + u"x", "\uFFFDx"},       // low without high
      {std::u16string(u"z") + char16_t(0xDBFF), "z\uFFFD"},          // high at the end
  };
  for (const Case& each : cases) EXPECT_EQ(Utf8FromUtf16(each.in.c_str()), each.out);
  EXPECT_EQ(Utf8FromUtf16(nullptr), "");
}

TEST(HostNames, EscapesAndNormalisesComponents) {
  struct Case {
    std::string name, written;
  } cases[] = {
      {"plain name", "plain name"},
      {"AC/DC 100%", "AC%2FDC 100%25"},
      {"line\nbreak\x7f", "line%0Abreak%7F"},
      {"Ünïcødé", "Ünïcødé"},
      // Bidirectional controls would show "invoice<U+202E>gpj.exe" as "invoiceexe.jpg".
      {"invoice\u202Egpj.exe", "invoice%E2%80%AEgpj.exe"},
      {"\u202A\u202B\u202C\u202D", "%E2%80%AA%E2%80%AB%E2%80%AC%E2%80%AD"},
      {"a\u2066b\u2067c\u2068d\u2069", "a%E2%81%A6b%E2%81%A7c%E2%81%A8d%E2%81%A9"},
      // Their neighbours in the same block stay as they are: marks, spaces, quotes.
      {"\u200E\u200F\u2029\u202F\u2065\u206A", "\u200E\u200F\u2029\u202F\u2065\u206A"},
      {"\u201Cquoted\u201D", "\u201Cquoted\u201D"},
      // A lead byte at the very end is no control.
      {"end\xE2\x80", "end\xE2\x80"},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(EscapeName(each.name), each.written);
    EXPECT_EQ(NormalizeComponent(each.written), each.written) << each.written;
  }
  // Typed forms that stand for the same written name.
  EXPECT_EQ(NormalizeComponent("AC%2fDC 100%25"), "AC%2FDC 100%25");
  EXPECT_EQ(NormalizeComponent("100%"), "100%25");
  EXPECT_EQ(NormalizeComponent("%4"), "%254");
  EXPECT_EQ(NormalizeComponent("%41"), "A");
  EXPECT_EQ(NormalizeComponent("invoice%e2%80%aegpj.exe"), "invoice%E2%80%AEgpj.exe");
  // Typed as it stands, the control is escaped all the same.
  EXPECT_EQ(NormalizeComponent("invoice\u202Egpj.exe"), "invoice%E2%80%AEgpj.exe");
  EXPECT_EQ(EscapeControls("a/b%\t"), "a/b%%09");
  EXPECT_EQ(EscapeControls("title \u2067x"), "title %E2%81%A7x");
}

TEST(HostNames, SplitsPathsIntoComponents) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(SplitPath("/"), Parts{});
  EXPECT_EQ(SplitPath(""), Parts{});
  EXPECT_EQ(SplitPath("/a//b/"), (Parts{"a", "b"}));
  EXPECT_EQ(SplitPath("a/b"), (Parts{"a", "b"}));
  EXPECT_EQ(JoinPath({"a", "b", "c"}, 2), "/a/b");
  EXPECT_EQ(JoinPath({"a"}, 0), "/");
}

TEST(HostNames, EqualNamesGetNumbersThatNoOtherNameTakes) {
  using Names = std::vector<std::string>;
  struct Case {
    Names in, out;
  } cases[] = {
      {{"a", "b"}, {"a", "b"}},
      {{"a", "a", "b"}, {"a~1", "a~2", "b"}},
      {{"a", "a~1", "a"}, {"a~2", "a~1", "a~3"}},
      {{"", ""}, {"~~1", "~~2"}},
      {{"", "x"}, {"~", "x"}},
      // A name that occurs twice takes no number from the others; its own come after.
      {{"a", "a~1", "a~1", "a"}, {"a~1", "a~1~1", "a~1~2", "a~2"}},
      // Numbered in the order given, not in the order of the names.
      {{"b", "a", "b", "a", "b"}, {"b~1", "a~1", "b~2", "a~2", "b~3"}},
  };
  for (const Case& each : cases) EXPECT_EQ(DistinctNames(each.in), each.out);
}

}  // namespace
}  // namespace host
}  // namespace lumenhall

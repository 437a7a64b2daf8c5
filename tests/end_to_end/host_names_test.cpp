// The host program's naming rules on their own: UTF-16 to UTF-8, escapes, path components,
// file names and extensions, and the suffixes of equal names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/extension.h"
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
      // "%" is escaped only where it would read as an escape: two hex digits after it.
      {"AC/DC 100%", "AC%2FDC 100%"},
      {"%ZZ and 50% off", "%ZZ and 50% off"},
      {"%41 %4 %a%", "%2541 %4 %a%"},
      {"%%41", "%%2541"},
      {"%\n", "%%0A"},
      {"line\nbreak\x7f", "line%0Abreak%7F"},
      {"Ünïcødé", "Ünïcødé"},
      // Bidirectional controls would show "invoice<U+202E>gpj.exe" as "invoiceexe.jpg".
      {"invoice\u202Egpj.exe", "invoice%E2%80%AEgpj.exe"},
      {"\u202A\u202B\u202C\u202D", "%E2%80%AA%E2%80%AB%E2%80%AC%E2%80%AD"},
      {"a\u2066b\u2067c\u2068d\u2069", "a%E2%81%A6b%E2%81%A7c%E2%81%A8d%E2%81%A9"},
      // C1 controls (NEL ends a line, CSI starts a terminal's sequence) and the line and
      // paragraph separators.
      {"a\u0085b\u009B2Jc\u0080\u009F", "a%C2%85b%C2%9B2Jc%C2%80%C2%9F"},
      {"one\u2028two\u2029three", "one%E2%80%A8two%E2%80%A9three"},
      // Their neighbours stay as they are: marks, spaces, quotes, the first letters after C1.
      {"\u200E\u200F\u202F\u2065\u206A\u00A0\u00A9", "\u200E\u200F\u202F\u2065\u206A\u00A0\u00A9"},
      {"\u201Cquoted\u201D", "\u201Cquoted\u201D"},
      // A lead byte at the very end is no control.
      {"end\xE2\x80", "end\xE2\x80"},
      {"end\xC2", "end\xC2"},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(EscapeName(each.name), each.written);
    EXPECT_EQ(NormalizeComponent(each.written), each.written) << each.written;
  }
  // Typed forms that stand for the same written name.
  struct Typed {
    std::string typed, written;
  } typed[] = {
      {"AC%2fDC 100%25", "AC%2FDC 100%"},
      {"100%", "100%"},
      {"%25ZZ", "%ZZ"},
      {"%ZZ", "%ZZ"},
      {"%4", "%4"},
      {"%41", "A"},
      {"%2541", "%2541"},
      {"invoice%e2%80%aegpj.exe", "invoice%E2%80%AEgpj.exe"},
      // Typed as it stands, the control is escaped all the same.
      {"invoice\u202Egpj.exe", "invoice%E2%80%AEgpj.exe"},
      {"a\u0085b", "a%C2%85b"},
      // The file names that get saves and the mount shows.
      {"%2E", "."},
      {"%2E%2E", ".."},
      {"%43ON.mp3", "CON.mp3"},
      {"a%3Ab%2A", "a:b*"},
  };
  for (const Typed& each : typed)
    EXPECT_EQ(NormalizeComponent(each.typed), each.written) << each.typed;
  EXPECT_EQ(EscapeControls("a/b%\t"), "a/b%%09");
  EXPECT_EQ(EscapeControls("title \u2067x \u0085"), "title %E2%81%A7x %C2%85");
}

// The file names of get and the mount: what a file system cannot hold is escaped, and each
// reads back (NormalizeComponent) as the written name it came from.
TEST(HostNames, FileNamesReadBackAsTheirWrittenNames) {
  struct Case {
    std::string written, posix, windows;
  } cases[] = {
      {"Café del Mar", "Café del Mar", "Café del Mar"},
      {".", "%2E", "%2E"},
      {"..", "%2E%2E", "%2E%2E"},
      {"...", "...", "..%2E"},
      {"AC%2FDC 100%", "AC%2FDC 100%", "AC%2FDC 100%"},
      {"a:b\\c*d?e\"f<g>h|i", "a:b\\c*d?e\"f<g>h|i", "a%3Ab%5Cc%2Ad%3Fe%22f%3Cg%3Eh%7Ci"},
      {"ends in a dot.", "ends in a dot.", "ends in a dot%2E"},
      {"ends in a space ", "ends in a space ", "ends in a space%20"},
      {"CON", "CON", "%43ON"},
      {"nul.txt", "nul.txt", "%6Eul.txt"},
      {"com7.mp3", "com7.mp3", "%63om7.mp3"},
      {"COM0", "COM0", "COM0"},
      {"CONSOLE", "CONSOLE", "CONSOLE"},
      {"Intro~1", "Intro~1", "Intro~1"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.written);
    EXPECT_EQ(FileName(each.written), each.posix);
    EXPECT_EQ(WindowsFileName(each.written), each.windows);
    EXPECT_EQ(NormalizeComponent(FileName(each.written)), each.written);
    EXPECT_EQ(NormalizeComponent(WindowsFileName(each.written)), each.written);
  }
}

// Extensions for items whose names lack one: the URL's suffix where it fits the MIME type,
// else the type's own.
TEST(HostNames, ExtensionsComeFromTheTypeWhereTheUrlSaysNothingOfIt) {
  struct Case {
    std::string url, mime, extension;
  } cases[] = {
      {"http://h/MediaItems/24.mp3", "audio/mpeg", ".mp3"},
      // gerbera serves a WAV under a URL ending in .pcm
      {"http://h/content/media/object_id/5/res_id/0/ext/file.pcm", "audio/x-wav", ".wav"},
      {"http://h/a/photo.jpeg", "image/jpeg", ".jpeg"},
      {"http://h/a/photo.JPG?size=9", "image/jpeg; charset=x", ".JPG"},
      {"http://h/res?path=/x&index=0", "audio/flac", ".flac"},
      {"http://h/get/12/", "video/x-matroska", ".mkv"},
      {"http://h/stream.php", "audio/mpeg", ".mp3"},
      // Without a known type the URL's suffix counts only when it is a media file's.
      {"http://h/song.opus", "application/octet-stream", ".opus"},
      {"http://h/stream.php", "application/octet-stream", ""},
      {"http://h/x.y/z", "", ""},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(ExtensionFor(each.url, each.mime), each.extension) << each.url << " " << each.mime;
  }
  struct Named {
    std::string name, extension, file;
  } named[] = {
      {"Café del Mar", ".mp3", "Café del Mar.mp3"},
      {"Lange Nacht.wav", ".wav", "Lange Nacht.wav"},
      {"SONG.MP3", ".mp3", "SONG.MP3"},
      {"Photo.jpeg", ".jpg", "Photo.jpeg"},
      {"Notes.txt", ".mp3", "Notes.txt.mp3"},
      {"plain", "", "plain"},
  };
  for (const Named& each : named) {
    EXPECT_EQ(WithExtension(each.name, each.extension), each.file) << each.name;
  }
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

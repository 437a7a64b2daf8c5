// The rule that cuts names to the file systems' 255 bytes, compiled in from the program's own
// source: what the mount shows and get saves under.
#include "host/file_name_limit.h"

#include <gtest/gtest.h>

#include <string>

namespace lumenhall {
namespace host {
namespace {

std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

bool IsWholeUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST(FileNameLimit, NamesThatFitStayAsTheyAre) {
  for (const std::string& name :
       {std::string(""), std::string("Café del Mar.mp3"), std::string(255, 'a'),
        std::string(251, 'b') + ".mp3", std::string(85, '\0') + std::string(170, 'c')}) {
    EXPECT_EQ(FitFileName(name), name);
  }
}

TEST(FileNameLimit, LongNamesAreCutWithAHashAndKeepTheirExtension) {
  struct Case {
    std::string name;
    std::string extension;  // what the cut name ends in
  };
  const Case cases[] = {
      {std::string(256, 'a'), ""},
      {std::string(300, 'a') + ".mp3", ".mp3"},
      {std::string(4096, 'x') + ".flac", ".flac"},
      // Two-, three- and four-byte characters across the cut.
      {std::string(150, 'a') + Repeated("é", 100) + ".ogg", ".ogg"},
      {Repeated("日", 100) + ".jpg", ".jpg"},
      {"z" + Repeated("\xF0\x9F\x8E\xB5", 80), ""},  // U+1F3B5
      // Escapes are not split.
      {Repeated("%2F", 100) + ".mp3", ".mp3"},
      // An extension longer than the rule keeps is cut like the rest.
      {std::string(300, 'q') + "." + std::string(20, 'e'), ""},
      // A dot in the middle is no extension to keep.
      {"a." + std::string(300, 'w'), ""},
  };
  for (const Case& c : cases) {
    std::string cut = FitFileName(c.name);
    SCOPED_TRACE(cut);
    EXPECT_LE(cut.size(), kMaxFileNameBytes);
    EXPECT_GE(cut.size(), kMaxFileNameBytes - 4);  // as much as fits, less a split character
    EXPECT_TRUE(IsWholeUtf8(cut));
    ASSERT_GE(cut.size(), c.extension.size() + 17);
    EXPECT_EQ(cut.substr(cut.size() - c.extension.size()), c.extension);
    std::string mark = cut.substr(cut.size() - c.extension.size() - 17, 17);
    EXPECT_EQ(mark[0], '~');
    EXPECT_EQ(mark.find_first_not_of("0123456789abcdef", 1), std::string::npos);
    std::string kept = cut.substr(0, cut.size() - c.extension.size() - 17);
    EXPECT_EQ(c.name.compare(0, kept.size(), kept), 0) << "the cut name begins as the name";
    EXPECT_EQ(kept.find('%', kept.size() >= 2 ? kept.size() - 2 : 0), std::string::npos)
        << "no escape split";
    EXPECT_EQ(FitFileName(cut), cut) << "a cut name fits";
  }
}

TEST(FileNameLimit, LongNamesThatBeginAlikeStayApartAndAreCutTheSameOnEveryRun) {
  const std::string common(400, 'n');
  EXPECT_NE(FitFileName(common + "1.mp3"), FitFileName(common + "2.mp3"));
  EXPECT_NE(FitFileName(common + ".mp3"), FitFileName(common + "~.mp3"));
  // The hash is part of the names people keep (copies, playlists): it must not change from
  // one build to the next.
  EXPECT_EQ(FitFileName(std::string(300, 'a') + ".mp3"),
            std::string(234, 'a') + "~" + "1e90c8d2978d84e9" + ".mp3");
}

}  // namespace
}  // namespace host
}  // namespace lumenhall

/*
 * Holds the two directions of the class code table to each other: MediaClassCode turns a dotted
 * class text into a number, and MediaClassCodeText turns the number back into text. One test walks
 * the name tables and checks both directions for full three-part names. The other two use literal
 * texts and codes, so a wrong entry in a table shows up there even when both directions agree on
 * it.
 */
#include "upnp/content_directory/media_class.h"

#include <gtest/gtest.h>

#include <string>

namespace lumenhall {
namespace {

// Base sits in the low bits, major from bit 24 and minor from bit 16. Code(1, 2, 2) is 0x02020001,
// which a failing case in PrintsCodes shows as 33685505.
constexpr uint32_t Code(uint32_t base, uint32_t major, uint32_t minor) {
  return base | (major << 24) | (minor << 16);
}

TEST(MediaClass, EveryBaseMajorAndMinorNameFormsItsIndex) {
  // The loops start at 1 because 0 marks an absent part: a zero major or minor adds no name, and a
  // zero base means no class.
  for (uint32_t base = 1; base <= 2; ++base) {
    const std::string baseText = kMediaClassBaseNames[base];
    EXPECT_EQ(MediaClassCode(baseText), Code(base, 0, 0)) << baseText;
    for (uint32_t major = 1; major < kMediaClassNameCount; ++major) {
      const std::string majorText = baseText + "." + kMediaClassMajorNames[major];
      EXPECT_EQ(MediaClassCode(majorText), Code(base, major, 0)) << majorText;
      for (uint32_t minor = 1; minor < kMediaClassNameCount; ++minor) {
        const std::string text = majorText + "." + kMediaClassMinorNames[minor];
        EXPECT_EQ(MediaClassCode(text), Code(base, major, minor)) << text;
        EXPECT_EQ(MediaClassCodeText(Code(base, major, minor)), text);
      }
    }
  }
}

TEST(MediaClass, FormsCodesFromRealClassTexts) {
  const struct {
    const char* text;
    uint32_t code;
  } cases[] = {
      {"object.item.audioItem.musicTrack", Code(1, 2, 2)},
      {"object.item.imageItem.photo", Code(1, 1, 1)},
      {"object.container.album.musicAlbum", Code(2, 8, 9)},
      {"object.container.storageFolder", Code(2, 12, 0)},
      {"object.item.videoItem.movie", Code(1, 3, 5)},
      {"object.container.person.musicArtist", Code(2, 6, 8)},
      {"object.container.genre.musicGenre", Code(2, 9, 11)},
      {"object.item", Code(1, 0, 0)},
      {"OBJECT.ITEM.AUDIOITEM.MUSICTRACK", Code(1, 2, 2)},
      {"  object.item.audioItem\n", Code(1, 2, 0)},
      // The lookup stops at the first unknown component.
      {"object.item.audioItem.musicTrack.extra", Code(1, 2, 2)},
      {"object.item.audioItem.unknownMinor", Code(1, 2, 0)},
      {"object.item.unknownMajor.musicTrack", Code(1, 0, 0)},
      {"object.item.photo", Code(1, 0, 0)},
      {"object.item.", Code(1, 0, 0)},
      {"object.container.storageFolderWithAVeryLongSuffix", Code(2, 0, 0)},
      // Any minor may follow any major.
      {"object.item.imageItem.musicTrack", Code(1, 1, 2)},
      // No base, no code.
      {"object", 0},
      {"object.thing.audioItem", 0},
      {"objects.item", 0},
      {"item.audioItem", 0},
      {"object..item", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MediaClassCode(c.text), c.code) << c.text;
  }
}

// Printing is more lenient than parsing: Code(1, 0, 1) prints the minor straight after the base,
// yet that text parses to Code(1, 0, 0). Indexes past the name tables, such as 13, add nothing.
TEST(MediaClass, PrintsCodes) {
  const struct {
    uint32_t code;
    const char* text;
  } cases[] = {
      {Code(1, 2, 2), "object.item.audioItem.musicTrack"},
      {Code(1, 1, 1), "object.item.imageItem.photo"},
      {Code(2, 8, 9), "object.container.album.musicAlbum"},
      {Code(2, 12, 0), "object.container.storageFolder"},
      {Code(1, 0, 0), "object.item"},
      {0, ""},
      {3, ""},
      {Code(1, 0, 1), "object.item.photo"},
      {Code(1, 13, 13), "object.item"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MediaClassCodeText(c.code), c.text) << c.code;
  }
}

}  // namespace
}  // namespace lumenhall

/*
 * Turns a upnp:class text into a packed 32-bit code and back, using the same name tables both
 * ways. Parsing looks each component up in its table and packs the index found; printing uses the
 * index to fetch the name. A parsed text therefore prints in the tables' spelling, without parts
 * that were not recognized.
 */
#include "upnp/content_directory/media_class.h"

#include "platform/ascii.h"

namespace lumenhall {

// Indexed by the two base bits, so all four values they can hold need an entry; 0 and 3 print
// nothing.
const char* const kMediaClassBaseNames[4] = {"", "object.item", "object.container", ""};

// The position is the number stored in the code: moving a name changes the codes of existing
// classes.
const char* const kMediaClassMajorNames[kMediaClassNameCount] = {"",
                                                                 "imageItem",
                                                                 "audioItem",
                                                                 "videoItem",
                                                                 "playlistItem",
                                                                 "textItem",
                                                                 "person",
                                                                 "playlistContainer",
                                                                 "album",
                                                                 "genre",
                                                                 "storageSystem",
                                                                 "storageVolume",
                                                                 "storageFolder"};

const char* const kMediaClassMinorNames[kMediaClassNameCount] = {
    "",           "photo",          "musicTrack",     "audioBroadcast", "audioBook",
    "movie",      "videoBroadcast", "musicVideoClip", "musicArtist",    "musicAlbum",
    "photoAlbum", "musicGenre",     "movieGenre"};

namespace {

// Components are compared on at most their first 20 characters.
constexpr size_t kComparedLength = 20;

bool ComponentIs(std::string_view component, std::string_view name) {
  // Every name in use is shorter than the limit, so a cut component is still too long to match.
  return EqualsIgnoreCase(component.substr(0, kComparedLength), name);
}

uint32_t FindName(std::string_view component, const char* const* names) {
  // Index 0 is skipped because 0 means not found; an empty component finds nothing.
  for (uint32_t i = 1; i < kMediaClassNameCount; ++i) {
    if (ComponentIs(component, names[i])) return i;
  }
  return 0;
}

}  // namespace

// For example, "object.item.audioItem.musicTrack" has base 1, major 2 and minor 2, giving
// 0x02020001.
uint32_t MediaClassCode(std::string_view upnpClass) {
  std::string_view rest = TrimSpace(upnpClass);
  std::string_view components[4];
  size_t n = 0;
  bool more = !rest.empty();
  // Anything after a fourth component is ignored.
  while (more && n < 4) {
    const size_t dot = rest.find('.');
    components[n++] = rest.substr(0, dot);
    more = dot != std::string_view::npos;
    if (more) rest.remove_prefix(dot + 1);
  }
  if (n < 2 || !ComponentIs(components[0], "object")) return 0;
  uint32_t code = 0;
  if (ComponentIs(components[1], "item")) {
    code = kMediaClassItem;
  } else if (ComponentIs(components[1], "container")) {
    code = kMediaClassContainer;
  } else {
    return 0;
  }
  if (n < 3) return code;
  const uint32_t major = FindName(components[2], kMediaClassMajorNames);
  if (major == 0) return code;
  code |= major << 24;
  if (n < 4) return code;
  // The minor name is looked up independently of the major one; whether the two belong together is
  // not checked.
  const uint32_t minor = FindName(components[3], kMediaClassMinorNames);
  if (minor != 0) code |= minor << 16;
  return code;
}

std::string MediaClassCodeText(uint32_t code) {
  std::string text = kMediaClassBaseNames[MediaClassBase(code)];
  const uint32_t major = MediaClassMajor(code);
  const uint32_t minor = MediaClassMinor(code);
  // The field can hold up to 255, so the bound keeps a foreign code from reading past the table.
  if (major > 0 && major < kMediaClassNameCount) {
    text += '.';
    text += kMediaClassMajorNames[major];
  }
  if (minor > 0 && minor < kMediaClassNameCount) {
    text += '.';
    text += kMediaClassMinorNames[minor];
  }
  return text;
}

}  // namespace lumenhall

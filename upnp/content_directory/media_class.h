// The media class code: a 32-bit number formed from a upnp:class text.
//
//   bits 0-1    base: 1 "object.item", 2 "object.container", 0 none
//   bits 8-15   always 0
//   bits 16-23  minor class: index 1-12 into kMediaClassMinorNames, 0 none
//   bits 24-31  major class: index 1-12 into kMediaClassMajorNames, 0 none
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumenhall {

constexpr uint32_t kMediaClassItem = 1;
constexpr uint32_t kMediaClassContainer = 2;
constexpr int kMediaClassNameCount = 13;  // index 0 is the empty name

// The texts used both to form and to print a code, by index.
extern const char* const kMediaClassBaseNames[4];  // "", "object.item", "object.container", ""
extern const char* const kMediaClassMajorNames[kMediaClassNameCount];
extern const char* const kMediaClassMinorNames[kMediaClassNameCount];

inline uint32_t MediaClassBase(uint32_t code) {
  return code & 0x3u;
}
inline uint32_t MediaClassMajor(uint32_t code) {
  return code >> 24;
}
inline uint32_t MediaClassMinor(uint32_t code) {
  return (code >> 16) & 0xffu;
}

// Splits the text at "." and compares each component case-insensitively on at most its first
// 20 characters: "object", then "item" or "container" (the base), then a major name, then a
// minor name. Stops at the first component not found and keeps what was set until then; a text
// that does not start with "object.item" or "object.container" gives 0.
uint32_t MediaClassCode(std::string_view upnpClass);

// The class text of a code: base text, then ".major" and ".minor" when set. An index outside
// the lists (never formed by MediaClassCode) adds nothing.
std::string MediaClassCodeText(uint32_t code);

}  // namespace lumenhall

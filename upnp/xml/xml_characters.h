// The characters of XML text as expat judges them, for the parsers of this folder that read
// DIDL-Lite text without expat (didl_result_scanner.h, didl_fast_path.h): runs of plain bytes
// found a word at a time, multi-byte characters checked, references decoded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace lumenhall {

// Bytes that end a run of plain text: CR (line ends are normalized), ']' (for "]]>"), control
// characters, every byte of a multi-byte sequence (each is checked), and in text outside CDATA
// the starts of markup and references.
constexpr std::array<bool, 256> XmlStopBytes(bool markup) {
  std::array<bool, 256> stop{};
  for (size_t c = 0; c < stop.size(); ++c) {
    stop[c] = (c < 0x20 && c != '\t' && c != '\n') || c >= 0x80 || c == ']';
  }
  if (markup) {
    stop['&'] = true;
    stop['<'] = true;
  }
  return stop;
}
constexpr std::array<bool, 256> kXmlTextStops = XmlStopBytes(true);
constexpr std::array<bool, 256> kXmlCDataStops = XmlStopBytes(false);

// Whether a word of 8 bytes may hold a stop byte: one at or above 0x80, one below 0x20 (tab and
// LF included, which then go byte by byte), ']', and with `markup` '&' or '<'.
template <bool markup>
inline bool MayHoldStop(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  uint64_t found = (w & kHighs) | ((w - kOnes * 0x20) & ~w & kHighs) | hasZero(w ^ (kOnes * ']'));
  if (markup) found |= hasZero(w ^ (kOnes * '&')) | hasZero(w ^ (kOnes * '<'));
  return found != 0;
}

// How many plain bytes start at p (up to stop): eight at a time while no word may hold a stop
// byte, then one at a time.
template <bool markup>
inline size_t PlainRun(const char* p, const char* stop) {
  const std::array<bool, 256>& stops = markup ? kXmlTextStops : kXmlCDataStops;
  const char* const start = p;
  while (stop - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (MayHoldStop<markup>(word)) break;
    p += sizeof word;
  }
  while (p < stop && !stops[static_cast<unsigned char>(*p)]) ++p;
  return static_cast<size_t>(p - start);
}

// What XmlCharacterLength gives for a sequence that is well-formed as far as it goes but cut by
// the end of the bytes at hand.
constexpr size_t kCutCharacter = static_cast<size_t>(-1);

// The multi-byte UTF-8 character at p (left > 0 bytes at hand, the first at or above 0x80): its
// length when it is well-formed and XML allows it, kCutCharacter when it may still become one
// with the bytes that follow, else 0.
size_t XmlCharacterLength(const char* p, size_t left);

// Writes the text of an entity or character reference (its name without & and ;), as expat
// would, at most 4 bytes; returns its length, or 0 for anything else or a character that XML
// does not allow. Only the five entities of XML are known (documents have no DTD).
size_t DecodeXmlReference(std::string_view name, char* out);

// Whether the name is that of a character reference ("#digits" or "#xhex") to a code point,
// whether or not XML allows the character.
bool IsCharacterReference(std::string_view name);

}  // namespace lumenhall

/*
 * Builds MP3 and JPEG files and pseudo-random content in memory, byte by byte, without an encoder.
 * Literals holding zero bytes carry an explicit length, which must change along with the literal.
 */
#include "tests/end_to_end/media_files.h"

namespace lumenhall {

namespace {

constexpr int kFrameBytes = 417;

// Four 7-bit bytes, as ID3v2.4 writes sizes.
std::string Syncsafe(size_t n) {
  std::string out;
  // Bit 7 of each byte stays clear: 300 becomes 00 00 02 2C, as 2 * 128 + 44. Sizes from 2^28 on
  // would lose their top bits.
  for (int shift : {21, 14, 7, 0}) out += static_cast<char>((n >> shift) & 0x7F);
  return out;
}

std::string TextFrame(const char* id, const std::string& text) {
  // The size counts the encoding byte 03 (UTF-8) and the text, but not the ten-byte frame header,
  // whose last two bytes are the zero flags.
  return std::string(id) + Syncsafe(text.size() + 1) + std::string("\0\0\x03", 3) + text;
}

}  // namespace

std::string Mp3File(const std::string& title, const std::string& artist, int frames,
                    uint32_t seed) {
  std::string tags = TextFrame("TIT2", title) + TextFrame("TPE1", artist);
  std::string file = std::string("ID3\x04\0\0", 6) + Syncsafe(tags.size()) + tags;
  uint32_t state = seed * 2654435761u + 1;
  for (int frame = 0; frame < frames; ++frame) {
    file += std::string("\xFF\xFB\x90\x00", 4);
    for (int i = 4; i < kFrameBytes; ++i) {
      state = state * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of a generator modulo 2^32 repeat after few
      // steps.
      file += static_cast<char>(state >> 24);
    }
  }
  return file;
}

std::string JpegFile() {
  auto segment = [](uint8_t marker, const std::string& body) {
    // The length counts its own two bytes but not the marker: the 14-byte JFIF body gives 00 10.
    size_t length = body.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)} +
           body;
  };
  std::string huffmanTable(1, '\x01');  // one code of length 1
  huffmanTable += std::string(15, '\0') + std::string(1, '\0');
  std::string jpeg = "\xFF\xD8";
  jpeg += segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
  jpeg += segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
  jpeg += segment(0xC0, std::string("\x08\0\x10\0\x10\x01\x01\x11\0", 9));
  // DC table 0 (category 0 only) and AC table 0 (end of block only).
  jpeg +=
      segment(0xC4, std::string(1, '\x00') + huffmanTable + std::string(1, '\x10') + huffmanTable);
  jpeg += segment(0xDA, std::string("\x01\x01\0\0\x3F\0", 6));
  jpeg += std::string(1, '\0');  // four blocks of two bits each: DC category 0, end of block
  jpeg += "\xFF\xD9";
  return jpeg;
}

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace lumenhall

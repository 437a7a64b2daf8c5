// Small media files that minidlna and gerbera index as tracks, photos and videos.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumenhall {

// An MP3 file: an ID3v2.4 tag with title and artist in UTF-8, then `frames` MPEG-1 layer III
// frames (128 kbit/s, 44.1 kHz, 417 bytes each) whose payload follows from `seed`, so that
// every file and every offset in it has bytes of its own.
std::string Mp3File(const std::string& title, const std::string& artist, int frames, uint32_t seed);

// Content with no short period, so that every offset has bytes of its own: a part carried
// on from the wrong byte, or bytes from the wrong offset, show.
std::string Pattern(size_t size);

// A 16x16 grey baseline JPEG.
std::string JpegFile();

}  // namespace lumenhall

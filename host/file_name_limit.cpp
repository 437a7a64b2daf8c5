#include "host/file_name_limit.h"

#include <cstdint>

namespace lumenhall {
namespace host {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// FNV-1a, 64 bits: stable across runs, systems and builds (no seed, no std::hash).
uint64_t NameHash(const std::string& name) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : name) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The longest beginning of text of at most limit bytes that ends before a whole character and
// not inside a "%XX" escape.
size_t CutPoint(const std::string& text, size_t limit) {
  size_t cut = limit;
  while (cut > 0 && IsContinuationByte(text[cut])) --cut;
  for (size_t back = 1; back <= 2 && back <= cut; ++back) {
    if (text[cut - back] == '%') return cut - back;
  }
  return cut;
}

}  // namespace

std::string FitFileName(const std::string& name) {
  if (name.size() <= kMaxFileNameBytes) return name;
  std::string extension;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtensionBytes) {
    extension = name.substr(dot);
  }
  uint64_t hash = NameHash(name);
  std::string mark = "~";
  for (int shift = 60; shift >= 0; shift -= 4) mark += kHexDigits[(hash >> shift) & 0xF];
  size_t room = kMaxFileNameBytes - mark.size() - extension.size();
  return name.substr(0, CutPoint(name, room)) + mark + extension;
}

}  // namespace host
}  // namespace lumenhall

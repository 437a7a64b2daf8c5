#include "directory/identifier_set.h"

namespace lumenhall {

uint64_t IdentifierSet::Digest(std::string_view identifier) {
  // FNV-1a over the bytes, then the final mix of splitmix64, so that the low bits that pick a
  // slot depend on every byte.
  uint64_t h = 0xcbf29ce484222325u;
  for (const char c : identifier) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3u;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9u;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebu;
  h ^= h >> 31;
  return h != 0 ? h : 1;  // 0 marks an empty slot
}

bool IdentifierSet::Insert(std::string_view identifier) {
  if ((size_ + 1) * 2 > slots_.size()) Grow();
  const uint64_t digest = Digest(identifier);
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(digest) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == digest) return false;
    if (slots_[i] == 0) {
      slots_[i] = digest;
      ++size_;
      return true;
    }
  }
}

void IdentifierSet::Grow() {
  std::vector<uint64_t> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
  const size_t mask = slots_.size() - 1;
  for (const uint64_t digest : old) {
    if (digest == 0) continue;
    size_t i = static_cast<size_t>(digest) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = digest;
  }
}

}  // namespace lumenhall

// The object identifiers a listing has received, to tell an answer that brings
// something new from one that repeats what came before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lumenhall {

// Keeps a 64-bit digest of each identifier, not the identifier: 8 bytes an
// object in one table, however long the identifiers are. Two identifiers with
// one digest count as one; for identifiers a server chose that happens about
// once in 10^14 listings of 100,000 objects, and its only effect is that an
// answer holding nothing but such identifiers ends the listing early, as a
// server could end it by sending nothing. One thread at a time.
class IdentifierSet {
 public:
  // True when the identifier was not in the set (it is now).
  bool Insert(std::string_view identifier);
  size_t Size() const { return size_; }

 private:
  static uint64_t Digest(std::string_view identifier);
  void Grow();

  std::vector<uint64_t> slots_;  // 0: empty; a power of two in size, at most half full
  size_t size_ = 0;
};

}  // namespace lumenhall

// Texts that entries and their property tables share instead of copying.
#pragma once

#include <atomic>
#include <cstdint>

namespace lumenhall {

// An immutable UTF-16 text, zero-terminated, whose one buffer is shared by
// every copy (a reference count): copying costs no allocation, and records of
// one listing that carry the same text (a server's UDN, a class text, a MIME
// type) hold it once. The empty text owns no buffer. Copies may be used and
// destroyed on different threads; a copy itself is used by one thread at a time.
class SharedText {
 public:
  SharedText() noexcept = default;
  // The units up to the terminator; null is the empty text.
  explicit SharedText(const char16_t* text);
  // Exactly length units (which hold no zero), and a terminator.
  SharedText(const char16_t* text, int32_t length);
  SharedText(const SharedText& other) noexcept : block_(other.block_) { Acquire(); }
  SharedText(SharedText&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  SharedText& operator=(const SharedText& other) noexcept;
  SharedText& operator=(SharedText&& other) noexcept;
  ~SharedText() { Release(); }

  // Never null; valid while this copy lives and is not assigned to.
  const char16_t* Text() const { return block_ != nullptr ? block_->units : u""; }
  int32_t Length() const { return block_ != nullptr ? block_->length : 0; }

 private:
  struct Block {
    std::atomic<int32_t> references;
    int32_t length;
    char16_t units[1];  // length units and the terminator
  };

  void Acquire() const noexcept {
    if (block_ != nullptr) block_->references.fetch_add(1, std::memory_order_relaxed);
  }
  void Release() noexcept;

  Block* block_ = nullptr;  // null for the empty text
};

}  // namespace lumenhall

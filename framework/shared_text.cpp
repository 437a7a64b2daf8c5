#include "framework/shared_text.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

namespace lumenhall {

SharedText::SharedText(const char16_t* text)
    : SharedText(text, text != nullptr
                           ? static_cast<int32_t>(std::char_traits<char16_t>::length(text))
                           : 0) {}

SharedText::SharedText(const char16_t* text, int32_t length) {
  if (text == nullptr || length <= 0) return;
  // The block's own unit holds the terminator.
  void* memory = ::operator new(sizeof(Block) + sizeof(char16_t) * static_cast<size_t>(length));
  block_ = static_cast<Block*>(memory);
  new (&block_->references) std::atomic<int32_t>(1);
  block_->length = length;
  std::memcpy(block_->units, text, sizeof(char16_t) * length);
  block_->units[length] = 0;
}

SharedText& SharedText::operator=(const SharedText& other) noexcept {
  Block* const block = other.block_;  // other may be this text
  other.Acquire();
  Release();
  block_ = block;
  return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept {
  if (&other != this) {
    Release();
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

void SharedText::Release() noexcept {
  if (block_ == nullptr) return;
  if (block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->references.~atomic();
    ::operator delete(block_);
  }
  block_ = nullptr;
}

}  // namespace lumenhall

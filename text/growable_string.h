// The buffer discipline that NarrowString and WideString share: one owned,
// zero-terminated buffer that grows geometrically and never shrinks.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace lumenhall {

// Unit is char (8-bit text) or char16_t (UTF-16 text).
// Invariants: Text() is never null and always zero-terminated; a new string owns
// a buffer of 6 zero units; after construction, copy and assignment from another
// string every unit from the terminator up to the capacity is zero. A move hands
// the buffer over without copying; the string moved from is empty, on a shared
// empty buffer of capacity 0 that it never writes to, until it grows again.
// Not thread-safe: one thread at a time uses a string.
template <typename Unit>
class GrowableString {
 public:
  static constexpr int32_t kInitialCapacity = 6;

  GrowableString() : text_(new Unit[kInitialCapacity]()), capacity_(kInitialCapacity), length_(0) {}

  // count -1 takes the text up to its terminator; a null text is empty.
  // The buffer is the one that a new string grown by Reserve(count) would have, made at once.
  explicit GrowableString(const Unit* text, int32_t count = -1)
      : GrowableString(CapacityFor(text == nullptr ? 0 : count < 0 ? UnitLength(text) : count)) {
    if (count < 0) count = UnitLength(text);
    if (text == nullptr) count = 0;
    if (count > 0) std::memcpy(text_, text, sizeof(Unit) * count);
    length_ = count;
  }

  // The text in a buffer of exactly count units and the terminator, for a text
  // that is kept as it is (a later Reserve grows it by the rule below).
  struct Fitted {};
  GrowableString(Fitted, const Unit* text, int32_t count) : GrowableString(Units{count + 1}) {
    if (count > 0) std::memcpy(text_, text, sizeof(Unit) * count);
    length_ = count;
  }

  GrowableString(const GrowableString& other) : GrowableString(CapacityFor(other.length_)) {
    CopyFrom(other);
  }

  GrowableString(GrowableString&& other) noexcept
      : text_(other.text_), capacity_(other.capacity_), length_(other.length_) {
    other.Release();
  }

  GrowableString& operator=(const GrowableString& other) { return Assign(other); }

  GrowableString& operator=(GrowableString&& other) noexcept {
    if (&other != this) {
      Free();
      text_ = other.text_;
      capacity_ = other.capacity_;
      length_ = other.length_;
      other.Release();
    }
    return *this;
  }

  virtual ~GrowableString() { Free(); }

  // Makes room for n units plus the terminator: a capacity below n + 2 becomes
  // 2n + 2, keeping the old contents.
  void Reserve(int32_t n) {
    if (n < 0) n = 0;
    if (capacity_ >= n + 2) return;
    int32_t grown = 2 * n + 2;
    Unit* buffer = new Unit[grown]();
    std::memcpy(buffer, text_, sizeof(Unit) * capacity_);
    if (capacity_ > 0) delete[] text_;
    text_ = buffer;
    capacity_ = grown;
  }

  GrowableString& Assign(const GrowableString& other) {
    if (&other != this) CopyFrom(other);
    return *this;
  }

  // A null text leaves the string unchanged.
  GrowableString& Assign(const Unit* text) {
    if (text == nullptr) return *this;
    if (text >= text_ && text < text_ + capacity_) {
      GrowableString copy(text);  // text inside our own buffer
      return Assign(copy);
    }
    int32_t count = UnitLength(text);
    Reserve(count);
    std::memcpy(text_, text, sizeof(Unit) * (count + 1));
    length_ = UnitLength(text_);
    return *this;
  }

  // Safe for a text that lies inside this string's own buffer.
  GrowableString& Append(const Unit* text) {
    if (text == nullptr) return *this;
    std::basic_string<Unit> copy(text);
    int32_t count = static_cast<int32_t>(copy.size());
    Reserve(length_ + count);
    std::memcpy(text_ + length_, copy.c_str(), sizeof(Unit) * (count + 1));
    length_ = UnitLength(text_);
    return *this;
  }

  const Unit* Text() const { return text_; }
  int32_t Length() const { return length_; }
  int32_t Capacity() const { return capacity_; }

  static int32_t UnitLength(const Unit* text) {
    return text == nullptr ? 0 : static_cast<int32_t>(std::char_traits<Unit>::length(text));
  }

 protected:
  Unit* MutableText() { return text_; }
  void SetLengthFromTerminator() { length_ = UnitLength(text_); }

 private:
  // A string of that many zero units, empty.
  struct Units {
    int32_t count;
  };
  explicit GrowableString(Units capacity)
      : text_(new Unit[capacity.count]()), capacity_(capacity.count), length_(0) {}
  // What Reserve(n) makes of a new string's capacity.
  static Units CapacityFor(int32_t n) {
    if (n < 0) n = 0;
    return {kInitialCapacity >= n + 2 ? kInitialCapacity : 2 * n + 2};
  }

  // The one empty text that strings moved from share; capacity 0 marks it as not owned.
  static Unit* SharedEmpty() {
    static Unit empty[1] = {};
    return empty;
  }
  void Free() {
    if (capacity_ > 0) delete[] text_;
    text_ = SharedEmpty();
    capacity_ = 0;
    length_ = 0;
  }
  void Release() {
    text_ = SharedEmpty();
    capacity_ = 0;
    length_ = 0;
  }

  void CopyFrom(const GrowableString& other) {
    Reserve(other.length_);
    std::memcpy(text_, other.text_, sizeof(Unit) * other.length_);
    length_ = other.length_;
    ZeroFrom(length_);
  }

  void ZeroFrom(int32_t position) {
    std::memset(text_ + position, 0, sizeof(Unit) * (capacity_ - position));
  }

  Unit* text_;        // owned; never null while the object lives
  int32_t capacity_;  // units in text_
  int32_t length_;    // units before the terminator
};

}  // namespace lumenhall

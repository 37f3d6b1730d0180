// Counted byte strings and the string space that holds them. Every string that the program
// builds takes its bytes from one fixed space; when that space is used up, building fails with
// "Out of string space" instead of growing without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/failure.h"
#include "platform/string_limits.h"

namespace vant {

// Accounting of the bytes that live strings hold.
class StringSpace {
 public:
  explicit StringSpace(std::size_t capacity) : capacity_(capacity) {}
  StringSpace(const StringSpace&) = delete;
  StringSpace& operator=(const StringSpace&) = delete;

  // Takes n bytes; false (and nothing taken) when fewer are free.
  bool TryClaim(std::size_t n) {
    if (n > capacity_ - used_) return false;
    used_ += n;
    return true;
  }
  void Release(std::size_t n) { used_ -= n; }
  std::size_t Free() const { return capacity_ - used_; }
  std::size_t Used() const { return used_; }

 private:
  std::size_t capacity_; // all the bytes there are
  std::size_t used_ = 0; // bytes held by live strings
};

// A string variable or temporary. It owns its bytes, which count against its space while it
// lives. Copies are explicit, because each one needs room of its own.
class Str {
 public:
  explicit Str(StringSpace& space) : space_(&space) {}
  Str(Str&& other) noexcept : space_(other.space_), bytes_(std::move(other.bytes_)) {
    other.bytes_.clear();
  }
  Str& operator=(Str&& other) noexcept {
    if (this != &other) {
      space_->Release(bytes_.size());
      space_ = other.space_;
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }
  Str(const Str&) = delete;
  Str& operator=(const Str&) = delete;
  ~Str() { space_->Release(bytes_.size()); }

  // Replaces the value with a copy of text. The new bytes are claimed while the old are still
  // held, as an assignment that builds its result first needs. Fails with error 14 when there
  // is no room, and with error 5 past the longest string; the old value then stays.
  void Assign(std::string_view text, const Site& site) {
    if (text.size() > kMaxStringLength) Raise(err::kIllegalFunctionCall, site);
    if (!space_->TryClaim(text.size())) Raise(err::kOutOfStringSpace, site);
    space_->Release(bytes_.size());
    bytes_.assign(text.data(), text.size());
  }

  std::string_view View() const { return bytes_; }
  std::size_t Size() const { return bytes_.size(); }
  bool Empty() const { return bytes_.empty(); }
  StringSpace& Space() const { return *space_; }

  // For code that fills the bytes in place after claiming their room itself.
  std::string& RawBytes() { return bytes_; }
  // Takes bytes, a line just read, as the value without copying them (bytes gets the old
  // value's buffer); their room is claimed as far as the space has it, as the reading measured
  // the line against the room when it read it.
  void TakeRead(std::string& bytes) {
    space_->Release(bytes_.size());
    space_->TryClaim(bytes.size());
    bytes_.swap(bytes);
  }

 private:
  StringSpace* space_; // where the bytes are accounted
  std::string bytes_;  // the value
};

// count blanks. A negative count fails with error 5; no room fails with error 14.
Str Spaces(StringSpace& space, std::int16_t count, const Site& site = Site::current());

// count copies of the first byte of text. An empty text or a negative count fails with error 5.
Str RepeatChar(StringSpace& space, std::int16_t count, std::string_view text,
               const Site& site = Site::current());

// A copy of text with exactly the bytes a to z made capitals.
Str UpperCase(StringSpace& space, std::string_view text, const Site& site = Site::current());

} // namespace vant

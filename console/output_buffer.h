// An output buffer: bytes gathered for one write. Unlike a string, it hands out room that the
// caller fills in place without clearing it first: stream mode fills most of its output that way.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace vant {

class OutputBuffer {
 public:
  explicit OutputBuffer(std::size_t capacity) : buf_(new char[capacity]), cap_(capacity) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* data() const { return buf_.get(); }
  std::string_view view() const { return std::string_view(buf_.get(), size_); }
  void clear() { size_ = 0; }

  void append(std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(Grow(bytes.size()), bytes.data(), bytes.size());
  }
  void push_back(char c) { *Grow(1) = c; }

  // n more bytes, to be filled by the caller, with `spare` bytes beyond them that it may
  // overwrite (they are not held); returns where the n bytes start.
  char* Grow(std::size_t n, std::size_t spare = 0) {
    if (cap_ - size_ < n + spare) Reserve(size_ + n + spare);
    char* at = buf_.get() + size_;
    size_ += n;
    return at;
  }

 private:
  void Reserve(std::size_t need) {
    std::size_t cap = cap_ * 2;
    if (cap < need) cap = need;
    std::unique_ptr<char[]> bigger(new char[cap]);
    std::memcpy(bigger.get(), buf_.get(), size_);
    buf_ = std::move(bigger);
    cap_ = cap;
  }

  std::unique_ptr<char[]> buf_;
  std::size_t size_ = 0;
  std::size_t cap_;
};

} // namespace vant

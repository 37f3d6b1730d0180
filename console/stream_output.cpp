/*
 * Filters text bytes into the gathered output, tracks the column they reach, and sends them on
 * once kHold is reached.
 */
#include "console/stream_output.h"

#include "support/scan.h"

namespace vant {

void StreamOutput::Byte(std::uint8_t b) {
  if (b == 0x00) return;
  if (b == 0x0D || b == 0x0A) {
    LineEnd();
    return;
  }
  buf_.push_back(static_cast<char>(b));
  ++col_;
  if (buf_.size() >= kHold) Flush();
}

void StreamOutput::Bytes(std::string_view bytes) {
  // Plain runs go whole; only CR, LF and NUL need a byte of their own.
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t n = bytes.size();
  while (n > 0) {
    // k is the length of the plain run, equal to n when no special byte follows.
    const std::size_t k = FindStreamSpecial(p, n);
    if (k > 0) {
      buf_.append(std::string_view(reinterpret_cast<const char*>(p), k));
      col_ += static_cast<int>(k);
      if (buf_.size() >= kHold) Flush();
    }
    if (k == n) break;
    Byte(p[k]);
    p += k + 1;
    n -= k + 1;
  }
}

void StreamOutput::Flush() {
  if (buf_.empty()) return;
  // A new count makes earlier marks stale, so Since returns nothing for them.
  ++flushes_;
  streams_.Write(reinterpret_cast<const std::uint8_t*>(buf_.data()), buf_.size());
  buf_.clear();
}

} // namespace vant

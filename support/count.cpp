#include "support/count.h"

#include <cstring>

namespace vant {

namespace {

inline unsigned char Fold(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c & ~0x20u) : c;
}

} // namespace

std::size_t CountByte(const char* data, std::size_t size, char b) {
  // Eight bytes at a time: a byte equal to b becomes zero after the xor, and the classic
  // has-zero-byte trick marks each such byte with its top bit, exactly, without carries
  // between lanes.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(b);
  std::size_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, data + i, 8);
    const std::uint64_t x = w ^ pattern;
    const std::uint64_t marks = ~(((x & kLow7) + kLow7) | x | kLow7);
    count += static_cast<std::size_t>(__builtin_popcountll(marks));
  }
  for (; i < size; ++i) count += data[i] == b ? 1 : 0;
  return count;
}

std::int16_t CountOccurrences(std::string_view text, std::string_view pattern) {
  const std::size_t n = text.size();
  const std::size_t m = pattern.size();
  if (n == 0 || m == 0) return 0;
  if (m == 1 && pattern[0] != '?' && !(Fold(static_cast<unsigned char>(pattern[0])) >= 'A' &&
                                       Fold(static_cast<unsigned char>(pattern[0])) <= 'Z')) {
    // A single byte that folding leaves alone, such as the comma: a plain byte count.
    return static_cast<std::int16_t>(CountByte(text.data(), n, pattern[0]));
  }
  std::int16_t count = 0;
  std::size_t start = 0;
  while (m <= n - start) {
    std::size_t j = 0;
    for (; j < m; ++j) {
      const auto p = static_cast<unsigned char>(pattern[j]);
      if (p == '?') continue;
      if (Fold(p) != Fold(static_cast<unsigned char>(text[start + j]))) break;
    }
    if (j == m) {
      ++count;
      start += m;
    } else {
      ++start;
    }
  }
  return count;
}

} // namespace vant

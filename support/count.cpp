/*
 * Slides the pattern along the text, folding letters on both sides; a single byte that is neither
 * a letter nor "?" goes to CountByteIn instead.
 */
#include "support/count.h"

#include <cstring>

#include "platform/dos_name.h"
#include "support/scan.h"

namespace vant {

std::int16_t CountOccurrences(std::string_view text, std::string_view pattern) {
  const std::size_t n = text.size();
  const std::size_t m = pattern.size();
  if (n == 0 || m == 0) return 0;
  if (m == 1 && pattern[0] != '?' &&
      !(FoldLetter(pattern[0]) >= 'A' && FoldLetter(pattern[0]) <= 'Z')) {
    // A single byte that folding leaves alone, such as the comma: a plain byte count.
    return static_cast<std::int16_t>(CountByteIn(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                 n, static_cast<std::uint8_t>(pattern[0])));
  }
  std::int16_t count = 0;
  std::size_t start = 0;
  // A match moves start by an m that still fitted, so start never passes n and the unsigned
  // difference cannot wrap.
  while (m <= n - start) {
    std::size_t j = 0;
    for (; j < m; ++j) {
      const char p = pattern[j];
      if (p == '?') continue;
      if (FoldLetter(p) != FoldLetter(text[start + j])) break;
    }
    if (j == m) {
      ++count;
      // Skipping the whole match prevents overlaps: "AA" in "aaa" counts once.
      start += m;
    } else {
      ++start;
    }
  }
  return count;
}

} // namespace vant

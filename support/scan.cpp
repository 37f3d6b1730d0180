/*
 * Scans sixteen bytes at a time where SSE2 is available, then takes the rest singly, or everything
 * singly without it. The block loads need no alignment and stay within the n bytes.
 */
#include "support/scan.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vant {

std::size_t FindStreamSpecial(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(0x0D);
  const __m128i lf = _mm_set1_epi8(0x0A);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                     _mm_cmpeq_epi8(v, zero));
    const int mask = _mm_movemask_epi8(hit);
    // Bit k of the mask stands for byte k of the block, so the lowest set bit is the earliest hit:
    // mask 0x0048 gives i + 3.
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i) {
    const std::uint8_t b = p[i];
    if (b == 0x0D || b == 0x0A || b == 0x00) return i;
  }
  return n;
}

std::size_t CountByteIn(const std::uint8_t* p, std::size_t n, std::uint8_t b) {
  std::size_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Each equal byte subtracts -1 from its lane; before a lane can pass 255 the lanes are summed.
  const __m128i want = _mm_set1_epi8(static_cast<char>(b));
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    __m128i acc = zero;
    // Here n is at least 16, so n - 15 cannot wrap, and i below it means a whole block remains.
    // With n = 100, stop is 85, i ends at 96 and the last loop takes four bytes.
    const std::size_t stop = std::min(n - 15, i + std::size_t{255} * 16);
    for (; i < stop; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(v, want));
    }
    // Each half sums eight lanes, at most 2040, so 16 bits hold it.
    const __m128i sums = _mm_sad_epu8(acc, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < n; ++i) count += p[i] == b ? 1u : 0u;
  return count;
}

} // namespace vant

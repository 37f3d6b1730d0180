/*
 * Turns raw bytes into the positions of the bytes that matter to line reading: CR, LF, NUL, Ctrl-Z
 * and one counted byte. Two searches walk a stretch and return an index, while the block functions
 * turn each 64 bytes into one word per mask, with bit i standing for byte i. The block functions
 * differ only in how many bytes they compare at once, so their masks are interchangeable. Nothing
 * is kept between calls.
 */
#include "checker/scan/scan_masks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(VANT_WIDE_SCAN)
#include <immintrin.h>
#endif

namespace vant {

// Returns the index of the first CR, LF, NUL or Ctrl-Z, or n when there is none, which makes an
// empty stretch give 0. With n = 20, one vector compare covers bytes 0 to 15 and the byte loop
// covers 16 to 19, so no load reaches past the end.
std::size_t FindLineSpecial(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(kCR);
  const __m128i lf = _mm_set1_epi8(kLF);
  const __m128i z = _mm_set1_epi8(kCtrlZ);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, z), _mm_cmpeq_epi8(v, zero)));
    const int mask = _mm_movemask_epi8(hit);
    // The lowest set bit is the earliest byte: a mask of 0x0028 at i = 16 gives 16 + 3 = 19. The
    // test for zero must come first, as __builtin_ctz is undefined for 0.
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i) {
    const std::uint8_t b = p[i];
    if (b == kCR || b == kLF || b == kNUL || b == kCtrlZ) return i;
  }
  return n;
}

// Returns the index of the first byte that is not NUL, or n when all of them are.
std::size_t SkipNuls(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // The compare marks the NULs, so the low 16 bits are flipped to mark the others: three NULs
    // before text give 0x0007, then 0xFFF8, whose lowest bit is 3. Flipping all 32 bits would make
    // a block full of NULs look like a hit.
    const unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) ^ 0xFFFFu;
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  while (i < n && p[i] == 0) ++i;
  return i;
}

// Bit i of the words: byte i of the block is special (CR, LF, NUL, Ctrl-Z) / the counted byte.
void BlockMasksPlain(const std::uint8_t* buf, std::uint8_t counted, std::uint64_t* special,
                     std::uint64_t* count, std::uint64_t* crs, std::uint64_t* lfs,
                     std::size_t words) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(kCR);
  const __m128i lf = _mm_set1_epi8(kLF);
  const __m128i z = _mm_set1_epi8(kCtrlZ);
  const __m128i zero = _mm_setzero_si128();
  const __m128i want = _mm_set1_epi8(static_cast<char>(counted));
  // There is no loop for a tail: buf must hold words * 64 bytes, and each output array must have
  // room for that many words.
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t sp = 0;
    std::uint64_t cm = 0;
    std::uint64_t c = 0;
    std::uint64_t l = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + w * 64 + k * 16));
      const __m128i isCr = _mm_cmpeq_epi8(v, cr);
      const __m128i isLf = _mm_cmpeq_epi8(v, lf);
      const __m128i hit = _mm_or_si128(_mm_or_si128(isCr, isLf),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, z), _mm_cmpeq_epi8(v, zero)));
      const auto shift = static_cast<unsigned>(16 * k);
      // Widened to 64 bits before the shift, which reaches 48: byte 5 of the third quarter (k = 2)
      // lands at bit 37.
      sp |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit)) & 0xFFFFu)
            << shift;
      cm |= static_cast<std::uint64_t>(
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want))) & 0xFFFFu)
            << shift;
      c |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isCr)) & 0xFFFFu)
           << shift;
      l |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isLf)) & 0xFFFFu)
           << shift;
    }
    special[w] = sp;
    count[w] = cm;
    crs[w] = c;
    lfs[w] = l;
  }
#else
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t sp = 0;
    std::uint64_t cm = 0;
    std::uint64_t c = 0;
    std::uint64_t l = 0;
    for (std::size_t k = 0; k < 64; ++k) {
      const std::uint8_t b = buf[w * 64 + k];
      if (b == kCR || b == kLF || b == kNUL || b == kCtrlZ) sp |= std::uint64_t{1} << k;
      // Tested apart from the special bytes, so a counted byte that is also special sets its bit
      // in both masks.
      if (b == counted) cm |= std::uint64_t{1} << k;
      if (b == kCR) c |= std::uint64_t{1} << k;
      if (b == kLF) l |= std::uint64_t{1} << k;
    }
    special[w] = sp;
    count[w] = cm;
    crs[w] = c;
    lfs[w] = l;
  }
#endif
}

#if defined(VANT_WIDE_SCAN)
// Needs a processor with AVX2, which the caller must have made sure of, as nothing is tested here.
// Each word is put together from two halves of 32 bytes.
[[gnu::target("avx2")]] void BlockMasksWide(const std::uint8_t* buf, std::uint8_t counted,
                                            std::uint64_t* special, std::uint64_t* count,
                                            std::uint64_t* crs, std::uint64_t* lfs,
                                            std::size_t words) {
  const __m256i cr = _mm256_set1_epi8(kCR);
  const __m256i lf = _mm256_set1_epi8(kLF);
  const __m256i z = _mm256_set1_epi8(kCtrlZ);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i want = _mm256_set1_epi8(static_cast<char>(counted));
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t sp = 0;
    std::uint64_t cm = 0;
    std::uint64_t c = 0;
    std::uint64_t l = 0;
    for (std::size_t k = 0; k < 2; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf + w * 64 + k * 32));
      const __m256i isCr = _mm256_cmpeq_epi8(v, cr);
      const __m256i isLf = _mm256_cmpeq_epi8(v, lf);
      const __m256i hit =
          _mm256_or_si256(_mm256_or_si256(isCr, isLf),
                          _mm256_or_si256(_mm256_cmpeq_epi8(v, z), _mm256_cmpeq_epi8(v, zero)));
      const auto shift = static_cast<unsigned>(32 * k);
      // The cast to 32 unsigned bits matters: when byte 31 matches, the int from movemask is
      // negative, and widening it directly would set bits 32 to 63 as well.
      sp |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hit)))
            << shift;
      cm |= static_cast<std::uint64_t>(
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, want))))
            << shift;
      c |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(isCr)))
           << shift;
      l |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(isLf)))
           << shift;
    }
    special[w] = sp;
    count[w] = cm;
    crs[w] = c;
    lfs[w] = l;
  }
}

// With byte compares straight into masks there is nothing to gather.
[[gnu::target("avx512f,avx512bw")]] void BlockMasks512(const std::uint8_t* buf,
                                                       std::uint8_t counted, std::uint64_t* special,
                                                       std::uint64_t* count, std::uint64_t* crs,
                                                       std::uint64_t* lfs, std::size_t words) {
  const __m512i cr = _mm512_set1_epi8(kCR);
  const __m512i lf = _mm512_set1_epi8(kLF);
  const __m512i z = _mm512_set1_epi8(kCtrlZ);
  const __m512i want = _mm512_set1_epi8(static_cast<char>(counted));
  for (std::size_t w = 0; w < words; ++w) {
    const __m512i v = _mm512_loadu_si512(buf + w * 64);
    const std::uint64_t c = _mm512_cmpeq_epi8_mask(v, cr);
    const std::uint64_t l = _mm512_cmpeq_epi8_mask(v, lf);
    // testn of v with itself sets the bits of the bytes that are zero, so NULs are found without a
    // vector of zeros to compare with.
    special[w] = c | l | _mm512_cmpeq_epi8_mask(v, z) | _mm512_testn_epi8_mask(v, v);
    count[w] = _mm512_cmpeq_epi8_mask(v, want);
    crs[w] = c;
    lfs[w] = l;
  }
}
#endif

} // namespace vant

// The vector layer of level 0, for any processor of the build's own instruction set: a word's
// masks by 128-bit compares where the build has them (every x86-64 does), else a byte at a
// time, and bits counted by hand, as no popcount instruction may be used.
//
// Included only by scan_level0.cpp, inside the level's namespace: not a header of its own.

struct Vectors {
  // No fast gather of bits: runs are taken CR by CR, not swept.
  static constexpr bool kSweeps = false;

  [[gnu::always_inline]] static int Pop(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
  }

  // The masks of the 64 bytes at word.
  [[gnu::always_inline]] static WordClass Classify(const std::uint8_t* word, std::uint8_t counted) {
    WordClass out;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(static_cast<char>(counted));
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCR));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kLF));
    const __m128i z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
    const __m128i zero = _mm_setzero_si128();
    for (unsigned k = 0; k < 4; ++k) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(word + std::size_t{16} * k));
      out.m.counted |= Bits(_mm_cmpeq_epi8(v, want), k);
      out.m.crs |= Bits(_mm_cmpeq_epi8(v, cr), k);
      out.m.lfs |= Bits(_mm_cmpeq_epi8(v, lf), k);
      out.m.nuls |= Bits(_mm_cmpeq_epi8(v, zero), k);
      out.ctrlZ |= Bits(_mm_cmpeq_epi8(v, z), k);
    }
#else
    for (unsigned i = 0; i < 64; ++i) {
      const std::uint8_t b = word[i];
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (b == counted) out.m.counted |= bit;
      if (b == kCR) out.m.crs |= bit;
      if (b == kLF) out.m.lfs |= bit;
      if (b == kNUL) out.m.nuls |= bit;
      if (b == kCtrlZ) out.ctrlZ |= bit;
    }
#endif
    return out;
  }

 private:
#if defined(__SSE2__)
  // The 16 bits of a compare of the k-th 16 bytes, in their place among 64.
  [[gnu::always_inline]] static std::uint64_t Bits(__m128i compare, unsigned k) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(compare)) & 0xFFFFu)
           << (16 * k);
  }
#endif
};

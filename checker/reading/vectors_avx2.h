// The vector layer's part shared by levels 1 and 2: a word's masks by 256-bit compares, and the
// popcount instruction.
//
// Included only by scan_level1.cpp and scan_level2.cpp, inside the level's namespace and target
// region: not a header of its own.

struct Avx2Vectors {
  [[gnu::always_inline]] static int Pop(std::uint64_t x) { return __builtin_popcountll(x); }

  // The masks of the 64 bytes at word. Turning a compare into bits is what costs here, and most
  // words of a catalogue hold neither a NUL nor a Ctrl-Z: their masks are made only for a word
  // that holds one of them.
  [[gnu::always_inline]] static WordClass Classify(const std::uint8_t* word, std::uint8_t counted) {
    WordClass out;
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(word));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(word + 32));
    const __m256i want = _mm256_set1_epi8(static_cast<char>(counted));
    const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCR));
    const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLF));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i z = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
    out.m.counted = Bits(_mm256_cmpeq_epi8(lo, want), _mm256_cmpeq_epi8(hi, want));
    out.m.crs = Bits(_mm256_cmpeq_epi8(lo, cr), _mm256_cmpeq_epi8(hi, cr));
    out.m.lfs = Bits(_mm256_cmpeq_epi8(lo, lf), _mm256_cmpeq_epi8(hi, lf));
    const __m256i nulLo = _mm256_cmpeq_epi8(lo, zero);
    const __m256i nulHi = _mm256_cmpeq_epi8(hi, zero);
    const __m256i zLo = _mm256_cmpeq_epi8(lo, z);
    const __m256i zHi = _mm256_cmpeq_epi8(hi, z);
    const __m256i rare = _mm256_or_si256(_mm256_or_si256(nulLo, nulHi), _mm256_or_si256(zLo, zHi));
    if (_mm256_testz_si256(rare, rare) != 0) return out;
    out.m.nuls = Bits(nulLo, nulHi);
    out.ctrlZ = Bits(zLo, zHi);
    return out;
  }

 private:
  // The 64 bits of a word from its two halves' byte compares.
  [[gnu::always_inline]] static std::uint64_t Bits(__m256i lo, __m256i hi) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lo))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
  }
};

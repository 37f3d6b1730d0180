// The vector layer of level 3: a word's masks by 512-bit compares, which go straight into masks,
// the popcount instruction and the fast gather of bits.
//
// Included only by scan_level3.cpp, inside the level's namespace and target region: not a
// header of its own.

struct Vectors {
  static constexpr bool kSweeps = true;

  [[gnu::always_inline]] static int Pop(std::uint64_t x) { return __builtin_popcountll(x); }
  // The bits of x where mask has them, packed to the bottom in order.
  [[gnu::always_inline]] static std::uint64_t Gather(std::uint64_t x, std::uint64_t mask) {
    return _pext_u64(x, mask);
  }
  // The lowest n bits (n up to 64).
  [[gnu::always_inline]] static std::uint64_t LowBits(unsigned n) {
    return _bzhi_u64(~std::uint64_t{0}, n);
  }

  // The masks of the 64 bytes at word.
  [[gnu::always_inline]] static WordClass Classify(const std::uint8_t* word, std::uint8_t counted) {
    WordClass out;
    const __m512i v = _mm512_loadu_si512(word);
    out.m.counted = Eq(v, counted);
    out.m.crs = Eq(v, kCR);
    out.m.lfs = Eq(v, kLF);
    out.m.nuls = _cvtmask64_u64(_mm512_testn_epi8_mask(v, v));
    out.ctrlZ = Eq(v, kCtrlZ);
    return out;
  }

 private:
  [[gnu::always_inline]] static std::uint64_t Eq(__m512i v, std::uint8_t b) {
    return _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(b))));
  }
};

// The bytes that the reading rules of the catalogue give a meaning to, and the kernels that find
// them: byte compares that turn a 512-byte block into bit masks (bit i of a mask stands for byte i
// of its 64-byte word), one kernel for each level of processor behind the same signature, and the
// reading rules themselves as plain 64-bit arithmetic over those masks, which every level shares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "checker/scan/catalogue_bytes.h"

// VANT_WIDE_SCAN, set by the build on x86-64: the processor may have 256- and 512-bit vectors,
// so the levels of scan above 0 are built.
#if defined(VANT_WIDE_SCAN)
#include <immintrin.h>
#endif

namespace vant {

// The index of the first byte in [p, p + n) that is CR, LF, NUL or Ctrl-Z; n when none is.
std::size_t FindLineSpecial(const std::uint8_t* p, std::size_t n);

// The index of the first byte in [p, p + n) that is not NUL; n when all are.
std::size_t SkipNuls(const std::uint8_t* p, std::size_t n);

// The masks of the first `words` 64-byte words of a block for the line-by-line scan: special gets
// CR, LF, NUL and Ctrl-Z, count the counted byte, crs the CRs and lfs the LFs, one word of each
// per 64 bytes. Every level gives the same masks; a level may only be called where the processor
// runs its instructions.
void BlockMasksPlain(const std::uint8_t* buf, std::uint8_t counted, std::uint64_t* special,
                     std::uint64_t* count, std::uint64_t* crs, std::uint64_t* lfs,
                     std::size_t words = kBlockWords);
#if defined(VANT_WIDE_SCAN)
[[gnu::target("avx2")]] void BlockMasksWide(const std::uint8_t* buf, std::uint8_t counted,
                                            std::uint64_t* special, std::uint64_t* count,
                                            std::uint64_t* crs, std::uint64_t* lfs,
                                            std::size_t words = kBlockWords);
[[gnu::target("avx512f,avx512bw")]] void BlockMasks512(const std::uint8_t* buf,
                                                       std::uint8_t counted, std::uint64_t* special,
                                                       std::uint64_t* count, std::uint64_t* crs,
                                                       std::uint64_t* lfs,
                                                       std::size_t words = kBlockWords);
#endif

// The bytes of one 64-byte word that the reading rules look at.
struct WordMasks {
  std::uint64_t counted = 0; // the byte that is counted (the comma)
  std::uint64_t crs = 0;     // CR
  std::uint64_t lfs = 0;     // LF
  std::uint64_t nuls = 0;    // NUL
};

// What the rules carry from a word's last byte into the next word. All clear at a line's first
// byte: a line never begins with a LF that a CR before it consumes, and its first CR ends it.
struct ReadingCarry {
  std::uint64_t cr = 0;     // the last byte is a CR
  std::uint64_t ofLf = 0;   // the last byte that is not a NUL is a LF
  std::uint64_t inText = 0; // the last CR, LF or NUL stays in a line's text
};

// The CRs that end a line. A CR ends its line unless the byte before it (NULs aside) is a LF that
// stays in the text; a LF stays in the text unless the byte right before it is a CR that ends a
// line. Both rules pass one fate along chains such as LF CR LF CR, so the fate of a whole chain
// is its first byte's: a chain that starts with a LF kept as text keeps every byte of it as
// text, one that starts with a CR ends a line at every CR of it. keptLfs gets the LFs that stay
// in the text: the lone LFs of the word.
[[gnu::always_inline]] inline std::uint64_t LineEnds(const WordMasks& w, ReadingCarry& carry,
                                                     std::uint64_t& keptLfs) {
  // NULs that follow a LF, up to the next other byte: a CR after them still comes right after
  // that LF, because NULs are dropped before the rules see the bytes. Adding the first NUL of
  // each such run to the NULs carries through the run and clears exactly its bits.
  const std::uint64_t runStarts = ((w.lfs << 1) | carry.ofLf) & w.nuls;
  const std::uint64_t nulsAfterLf = w.nuls & ~(w.nuls + runStarts);
  const std::uint64_t afterLf = ((w.lfs | nulsAfterLf) << 1) | carry.ofLf;
  // The bytes whose fate is the byte's before them: a LF right after a CR, a CR after a LF, and
  // the NULs between such a LF and CR.
  const std::uint64_t lfAfterCr = w.lfs & ((w.crs << 1) | carry.cr);
  const std::uint64_t chained = lfAfterCr | (w.crs & afterLf) | nulsAfterLf;
  // A LF after anything but a CR stays in the text; so does every chained byte behind it, found
  // by carrying an add from the chain's first byte through the chain.
  const std::uint64_t lfKept = w.lfs & ~lfAfterCr;
  const std::uint64_t chainStarts = ((lfKept << 1) | carry.inText) & chained;
  const std::uint64_t keptInChain = chained & ~(chained + chainStarts);
  // The word's last byte, for the next word.
  carry.cr = w.crs >> 63;
  carry.ofLf = (w.lfs | nulsAfterLf) >> 63;
  carry.inText = (lfKept | keptInChain) >> 63;
  keptLfs = lfKept | (keptInChain & w.lfs);
  return w.crs & ~keptInChain;
}
[[gnu::always_inline]] inline std::uint64_t LineEnds(const WordMasks& w, ReadingCarry& carry) {
  std::uint64_t keptLfs = 0;
  return LineEnds(w, carry, keptLfs);
}

#if defined(VANT_WIDE_SCAN)
// The masks of one 64-byte word and its Ctrl-Z bytes.
struct WordClass {
  WordMasks m;
  std::uint64_t ctrlZ = 0;
};

// The masks of one 64-byte word by 512-bit compares, which go straight into masks.
[[gnu::target("avx512f,avx512bw")]] inline WordClass ClassifyWord512(const std::uint8_t* word,
                                                                     std::uint8_t counted) {
  WordClass out;
  WordMasks& m = out.m;
  std::uint64_t& ctrlZ = out.ctrlZ;
  const __m512i v = _mm512_loadu_si512(word);
  m.counted =
      _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(counted))));
  m.crs = _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(kCR)));
  m.lfs = _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(kLF)));
  m.nuls = _cvtmask64_u64(_mm512_testn_epi8_mask(v, v));
  ctrlZ = _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(kCtrlZ)));
  return out;
}

// The 64 bits of a word from its two halves' byte compares.
[[gnu::target("avx2")]] inline std::uint64_t WordBits(__m256i lo, __m256i hi) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lo))) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

// The masks of one 64-byte word by 256-bit compares. Turning a compare into bits is what costs
// here, and most words of a catalogue hold neither a NUL nor a Ctrl-Z: their masks are made
// only for a word that holds one of them.
[[gnu::target("avx2")]] inline WordClass ClassifyWordWide(const std::uint8_t* word,
                                                          std::uint8_t counted) {
  WordClass out;
  WordMasks& m = out.m;
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(word));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(word + 32));
  const __m256i want = _mm256_set1_epi8(static_cast<char>(counted));
  const __m256i cr = _mm256_set1_epi8(kCR);
  const __m256i lf = _mm256_set1_epi8(kLF);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i z = _mm256_set1_epi8(kCtrlZ);
  m.counted = WordBits(_mm256_cmpeq_epi8(lo, want), _mm256_cmpeq_epi8(hi, want));
  m.crs = WordBits(_mm256_cmpeq_epi8(lo, cr), _mm256_cmpeq_epi8(hi, cr));
  m.lfs = WordBits(_mm256_cmpeq_epi8(lo, lf), _mm256_cmpeq_epi8(hi, lf));
  const __m256i nulLo = _mm256_cmpeq_epi8(lo, zero);
  const __m256i nulHi = _mm256_cmpeq_epi8(hi, zero);
  const __m256i zLo = _mm256_cmpeq_epi8(lo, z);
  const __m256i zHi = _mm256_cmpeq_epi8(hi, z);
  const __m256i rare = _mm256_or_si256(_mm256_or_si256(nulLo, nulHi), _mm256_or_si256(zLo, zHi));
  if (_mm256_testz_si256(rare, rare) != 0) return out;
  m.nuls = WordBits(nulLo, nulHi);
  out.ctrlZ = WordBits(zLo, zHi);
  return out;
}

// The masks of a word, by the widest compares the level may use.
[[gnu::target("avx2"), gnu::always_inline]] inline WordClass ClassifyWord(const std::uint8_t* word,
                                                                          std::uint8_t counted,
                                                                          bool wide512) {
  return wide512 ? ClassifyWord512(word, counted) : ClassifyWordWide(word, counted);
}
#endif

} // namespace vant

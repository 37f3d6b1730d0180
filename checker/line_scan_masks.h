// The reading rules of the catalogue as bit masks over 64-byte words: which CRs end a line, once
// the bytes of a word are known as masks of their CRs, LFs and NULs. Bit i of a mask stands for
// byte i of the word. Plain 64-bit arithmetic, so every level of scan shares it.
#pragma once

#include <cstdint>

namespace vant {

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
// text, one that starts with a CR ends a line at every CR of it.
inline std::uint64_t LineEnds(const WordMasks& w, ReadingCarry& carry) {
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
  return w.crs & ~keptInChain;
}

} // namespace vant

// The reading rules of a catalogue, written once: which bytes mean something, what each means
// inside a line and after the CR that ends one, the same rules as bit arithmetic over the masks
// of a 64-byte word, and when a line is too long to be read. The counted scan, its sweep and the
// plan of a large catalogue's pieces all rest on them. (The byte-by-byte reading that the tests
// and fuzz targets hold the scan to, reference_reading, is written apart on purpose.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "checker/reading/line_runs.h"
#include "platform/string_limits.h"

namespace vant {

inline constexpr std::uint8_t kCR = 0x0D;    // ends a line, unless it follows a LF kept as text
inline constexpr std::uint8_t kLF = 0x0A;    // goes with a CR before it, else stays in the text
inline constexpr std::uint8_t kNUL = 0x00;   // dropped wherever it stands
inline constexpr std::uint8_t kCtrlZ = 0x1A; // ends the data

// The file is read in blocks of this size, through the open file record's buffer.
inline constexpr std::size_t kReadBlock = 512;
// The bit masks of the scan cover one block, a 64-bit word each 64 bytes.
inline constexpr std::size_t kBlockWords = kReadBlock / 64;

// --- a byte at a time ---

// A byte the rules give a meaning to; every other byte is text in any line.
constexpr bool IsLineSpecial(std::uint8_t b) {
  return b == kCR || b == kLF || b == kNUL || b == kCtrlZ;
}

// Where a line would begin: a Ctrl-Z there ends the data instead.
constexpr bool EndsData(std::uint8_t b) {
  return b == kCtrlZ;
}

// What a byte is inside a line.
enum class ByteMeaning : std::uint8_t {
  kText,    // a byte of the line
  kDropped, // a NUL: as if it were not there
  kDataEnd, // a Ctrl-Z: the data ends, and the line with it
  kKeptLf,  // a LF that stays in the text
  kKeptCr,  // a CR right after a LF kept as text (NULs aside): it stays in the text too
  kLineEnd, // a CR that ends the line
};

// The rules inside a line, a byte at a time: a CR ends its line unless the byte before it (NULs
// aside) is a LF kept as text. A line's first byte follows nothing.
struct InLineRule {
  bool afterKeptLf = false; // the last byte that was not dropped is a LF kept as text

  ByteMeaning Take(std::uint8_t b) {
    ByteMeaning m = ByteMeaning::kText;
    switch (b) {
      case kNUL:
        return ByteMeaning::kDropped;
      case kCtrlZ:
        m = ByteMeaning::kDataEnd;
        break;
      case kLF:
        m = ByteMeaning::kKeptLf;
        break;
      case kCR:
        m = afterKeptLf ? ByteMeaning::kKeptCr : ByteMeaning::kLineEnd;
        break;
      default:
        break;
    }
    afterKeptLf = m == ByteMeaning::kKeptLf;
    return m;
  }
};

// What the byte right after a CR that ends a line does.
enum class Follower : std::uint8_t {
  kNextLine, // begins the next line (or is looked at as its start)
  kJoins,    // a LF: it goes with the line end
  kEndsData, // a Ctrl-Z: the data ends there
};
constexpr Follower FollowerOf(std::uint8_t b) {
  return b == kLF ? Follower::kJoins : EndsData(b) ? Follower::kEndsData : Follower::kNextLine;
}

// --- a 64-byte word at a time ---

// The bytes of one 64-byte word that the rules look at (bit i for byte i).
struct WordMasks {
  std::uint64_t counted = 0; // the byte that is counted (the comma)
  std::uint64_t crs = 0;     // CR
  std::uint64_t lfs = 0;     // LF
  std::uint64_t nuls = 0;    // NUL
};

// The masks of one word and its Ctrl-Z bytes, as each level of the scan makes them.
struct WordClass {
  WordMasks m;
  std::uint64_t ctrlZ = 0;
};

// The bytes of a word that the rules give a meaning to (IsLineSpecial).
constexpr std::uint64_t SpecialOf(const WordClass& w) {
  return w.m.crs | w.m.lfs | w.m.nuls | w.ctrlZ;
}

// What the rules carry from a word's last byte into the next word. All clear at a line's first
// byte: a line never begins with a LF that a CR before it consumes, and its first CR ends it.
struct ReadingCarry {
  std::uint64_t cr = 0;     // the last byte is a CR
  std::uint64_t ofLf = 0;   // the last byte that is not a NUL is a LF
  std::uint64_t inText = 0; // the last CR, LF or NUL stays in a line's text
};

// The bytes right after a CR.
constexpr std::uint64_t AfterCr(const WordMasks& w, const ReadingCarry& carry) {
  return (w.crs << 1) | carry.cr;
}
// The LFs that no CR stands right before: each stays in the text (InLineRule's kKeptLf).
constexpr std::uint64_t LfsAfterNoCr(const WordMasks& w, const ReadingCarry& carry) {
  return w.lfs & ~AfterCr(w, carry);
}
// The CRs right after a LF (NULs between them not looked at): those are where a LF kept as
// text can keep a CR as text too.
constexpr std::uint64_t CrsAfterLf(const WordMasks& w, const ReadingCarry& carry) {
  return w.crs & ((w.lfs << 1) | carry.ofLf);
}
// The bytes that end a run of plain lines, each ended by a CR (with its LF): anything the rules
// look at (special, as SpecialOf gives it) but a CR and a LF that follows one.
constexpr std::uint64_t BreaksPlainLines(std::uint64_t special, const WordMasks& w,
                                         const ReadingCarry& carry) {
  return special & ~w.crs & ~(w.lfs & AfterCr(w, carry));
}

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
  const std::uint64_t lfAfterCr = w.lfs & AfterCr(w, carry);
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

// --- a line's length ---

// A line is joined in pieces of at most 255 bytes, and each join holds the joined text, the
// piece and the result at once: a line of `length` bytes fits while it is shorter than the
// longest string and twice its length fits in `room`.
constexpr bool LineFits(std::size_t length, std::size_t room) {
  return length < kMaxStringLength && 2 * length <= room;
}
// Why a line of `length` bytes that does not fit cannot be read.
constexpr RunEnd WhyLineDoesNotFit(std::size_t length) {
  return length >= kMaxStringLength ? RunEnd::kTooLong : RunEnd::kNoRoom;
}

} // namespace vant

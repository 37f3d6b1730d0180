// The sweep of the counted scan: the lines of a stretch of bytes (the rest of a block, or what the
// disk has read ahead) taken a 64-byte word at a time, for as long as none of them needs the
// line-by-line reading. Only built where the processor may have 256-bit vectors; the scan calls it
// at levels 2 and 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "checker/scan/line_count.h"
#include "checker/scan/scan_masks.h"

#if defined(VANT_WIDE_SCAN)

namespace vant {

// No position.
constexpr std::size_t kNone = ~std::size_t{0};

// What a sweep across the disk's read-ahead found: its complete lines, the CR that ends the
// last of them and the CR before that one (kNone: the last line began before the bytes).
struct Span {
  int lines = 0;
  int unusual = 0;         // entries written
  bool metLoneLfs = false; // the sweep met a lone LF: the next takes the loop made for them
  // Where they are counted: the LFs kept as text in the lines taken (in their part before the
  // bytes too), and the lines taken that hold one or more of them.
  int loneLfs = 0;
  int loneLfLines = 0;
  std::size_t seen = 0; // (within the sweep) the bytes that the rules were applied to
  std::size_t lastCr = kNone;
  std::size_t prevCr = kNone;
};

// What a sweep starts from: the part of the line under way that lies before the bytes.
struct LineSoFar {
  std::size_t carried = 0; // its bytes before the sweep's, NULs included
  int counted = 0;         // its counted bytes
  int loneLfs = 0;         // its LFs kept as text
  ReadingCarry carry;      // the reading rules' state after its last byte
};

// The lines of bytes[0, size), the first of which began before them as `start` says, for as long
// as nothing needs the line-by-line reading: up to the data's end at a Ctrl-Z, ending each with a
// CR whose next byte is there too, none longer than a sweep takes. The lines whose count of the
// byte `counted` is not `usual` go to unusual, at most max of them; order is the usual lines'
// order of events (UsualOrder), or null to take every line one by one. wide512 asks for the
// 512-bit compares; loneLfs for the loop made for words with lone LFs, which the sweep before
// met; countLoneLfs to count the LFs kept as text in the lines taken.
[[gnu::target("avx2,popcnt,bmi,bmi2")]] Span SweepAhead(const std::uint8_t* bytes, std::size_t size,
                                                        std::uint8_t counted, bool wide512,
                                                        const LineSoFar& start, int usual,
                                                        const std::uint64_t* order,
                                                        LineCount* unusual, int max, bool loneLfs,
                                                        bool countLoneLfs);

// The LFs kept as text in bytes[from, to), read on from the rules' state carry (all clear at a
// line's start) in a line that holds one already where lineHasLf is 1, and the lines that end
// there and hold one.
[[gnu::target("avx2,popcnt,bmi,bmi2")]] LoneLfCount KeptLfsIn(const std::uint8_t* bytes,
                                                              std::size_t from, std::size_t to,
                                                              ReadingCarry carry,
                                                              std::uint64_t lineHasLf);

// The rest of a full block from `from` on, when it is the start of a line with no line end and
// no Ctrl-Z in it: what a sweep through the bytes after the block starts from.
[[gnu::target("avx2,popcnt,bmi,bmi2")]] std::optional<LineSoFar> LineStartAtBlockEnd(
    const std::uint8_t* block, std::size_t from, std::uint8_t counted, bool wide512);

} // namespace vant

#endif

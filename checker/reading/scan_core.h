// The counted scan's state and the pieces of its work that no level of processor changes: what
// the scan carries from block to block, the lines' text kept across blocks, the count of the LFs
// kept as text, and the table through which the scan calls the steps of its level. The steps
// themselves are one algorithm (scan_steps.h, line_sweep.h) compiled once per level
// (scan_level*.cpp) over that level's vector layer (vectors_*.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "checker/reading/file_record.h"
#include "checker/reading/line_runs.h"
#include "checker/reading/reading_rules.h"

namespace vant {

// A line's bytes as its text holds them, NULs dropped, appended to text; and their length.
// Once for a run of lines, so kept out of line (and out of the levels' instruction sets).
void AppendText(std::string& text, const std::uint8_t* bytes, std::size_t n);
std::size_t TextLength(const std::uint8_t* bytes, std::size_t n);

// No position.
inline constexpr std::size_t kNoPosition = ~std::size_t{0};

// What a sweep across bytes found: its complete lines, the CR that ends the last of them and
// the CR before that one (kNoPosition: the last line began before the bytes).
struct Span {
  int lines = 0;
  int unusual = 0;         // entries written
  bool metLoneLfs = false; // the sweep met a lone LF: the next takes the loop made for them
  // Where they are counted: the LFs kept as text in the lines taken (in their part before the
  // bytes too), and the lines taken that hold one or more of them.
  int loneLfs = 0;
  int loneLfLines = 0;
  std::size_t seen = 0; // (within the sweep) the bytes that the rules were applied to
  std::size_t lastCr = kNoPosition;
  std::size_t prevCr = kNoPosition;
};

// What a sweep starts from: the part of the line under way that lies before the bytes.
struct LineSoFar {
  std::size_t carried = 0; // its bytes before the sweep's, NULs included
  int counted = 0;         // its counted bytes
  int loneLfs = 0;         // its LFs kept as text
  ReadingCarry carry;      // the reading rules' state after its last byte
};

// What the scan carries from block to block.
struct ScanState {
  static constexpr std::size_t kWords = kBlockWords;
  using Masks = std::array<std::uint64_t, kWords>;

  bool started = false;             // the first line has been asked for
  std::uint8_t counted = ',';       // the byte counted
  Masks special{};                  // CR, LF, NUL, Ctrl-Z in the block
  Masks count{};                    // the counted byte in the block
  Masks crs{};                      // CR in the block
  Masks lfs{};                      // LF in the block
  Masks breaks{};                   // special, but neither a CR nor its LF
  std::array<int, kWords> before{}; // counted bytes before each word
  std::string text;                 // the line's bytes from earlier blocks and before NULs
  bool segValid = false;            // [segStart, segEnd) of the block belongs to the line
  std::size_t segStart = 0;
  std::size_t segEnd = 0;
  std::size_t lineSize = 0; // the length of the last line, which a ReadLine would hold
  bool loneLfs = false;     // the last sweep met lone LFs: the next takes the loop for them
  bool followerDue = false; // the byte after the last line's CR is yet to be seen
  bool ctrlZ = false;       // the data ended at a Ctrl-Z
  bool lastLineCut = false; // the last line ended with the data, not at a line end
  bool lastCrBare = false;  // the last line's CR was the last byte of the data

  // The first position from pos on whose bit is set in mask; end when there is none before it.
  [[gnu::always_inline]] static std::size_t NextIn(const Masks& mask, std::size_t pos,
                                                   std::size_t end) {
    std::size_t w = pos >> 6;
    if (w >= kWords) return end;
    std::uint64_t bits = mask[w] & (~std::uint64_t{0} << (pos & 63));
    while (bits == 0) {
      if (++w >= kWords) return end;
      bits = mask[w];
    }
    const std::size_t at = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
    return at < end ? at : end;
  }
  // Where the line after the CR at c of the block begins.
  [[gnu::always_inline]] std::size_t After(std::size_t c) const {
    const std::size_t next = c + 1;
    return next + ((lfs[next >> 6] >> (next & 63)) & 1u);
  }
};

// The codes of a level's line-by-line step besides a count.
namespace scancode {
inline constexpr int kNoLine = -1;     // no line follows: the data ended
inline constexpr int kTooLong = -2;    // the next line is too long
inline constexpr int kNoRoom = -3;     // the next line does not fit in the room
inline constexpr int kReadFailed = -4; // a read failed
} // namespace scancode

// Everything the steps of a level work on.
struct ScanCore {
  explicit ScanCore(FileRecord& record) : rec(&record) {}

  FileRecord* rec;                  // the file, read a block at a time
  ScanState st;                     // what is carried from block to block
  RunEnd noLine = RunEnd::kDataEnd; // why no line followed
  bool countLoneLfs = false;        // loneLfs counts
  LoneLfCount loneLfs;              // the LFs kept as text in the lines read so far

  // A line read line by line held lfs LFs kept as text.
  [[gnu::always_inline]] void CountLineLfs(int lfs) {
    if (!countLoneLfs) return;
    loneLfs.lfs += lfs;
    loneLfs.lines += lfs != 0 ? 1 : 0;
  }
  // Lines taken by a sweep end at a CR whose next byte was seen.
  void TookSweptLines() {
    st.lastLineCut = false;
    st.lastCrBare = false;
  }
  // The run of no lines for a step's code, which End() then tells.
  LineRun NoLineRun(int code);
  // A sweep over the block or past it hands its lines over together before anything that could
  // fail, so it needs room for any line it may take beside the one the target holds.
  [[gnu::always_inline]] bool Sweepable(std::size_t room, std::size_t need) const {
    return st.started && !st.followerDue && rec->dataMayFollow && room >= st.lineSize + need;
  }
};

// The steps of one level, as the scan calls them. room: the bytes of string space that a line
// may take together with the line read before it (the space's free bytes and those of the
// string that the lines replace).
struct ScanKernels {
  // The next line's count, or a scancode.
  int (*nextLine)(ScanCore& core, std::size_t room);
  // The next run of lines (CountedScan::NextLineCounts).
  LineRun (*nextLines)(ScanCore& core, std::size_t room, int usual, LineCount* unusual, int max);
  // The sweep of bytes a word at a time (line_sweep.h), for its own tests; null where the level
  // has none.
  Span (*sweep)(const std::uint8_t* bytes, std::size_t size, std::uint8_t counted,
                const LineSoFar& start, int usual, const std::uint64_t* order, LineCount* unusual,
                int max, bool loneLfs, bool countLoneLfs);
};

// The order of counted bytes (1) and CRs (0) in runs of lines holding `usual` counted bytes, as
// it stands when `phase` of a line's events have been seen; null for a count too large.
const std::uint64_t* UsualOrder(int usual);
// The largest usual count that runs are looked for with.
inline constexpr int kMaxUsual = 15;

// The levels' tables: 0 for any processor, 1 with 256-bit vectors and a popcount instruction,
// 2 also with a fast gather of bits, 3 also with 512-bit compares. Those above 0 are built only
// where the processor may have them (VANT_WIDE_SCAN).
extern const ScanKernels kScanLevel0;
extern const ScanKernels kScanLevel1;
extern const ScanKernels kScanLevel2;
extern const ScanKernels kScanLevel3;

} // namespace vant

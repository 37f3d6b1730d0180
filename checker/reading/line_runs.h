// What a reading of a catalogue hands out: runs of lines with the count of the counted byte in
// each, of which only the lines that do not hold the usual count are listed, and what it met on
// the way (the LFs it kept as text, the file's first bytes, how the data ended).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vant {

// The commas of a good line: three fields separated by commas. Every other count makes a problem
// line, whose surplus is its count less this.
inline constexpr int kGoodCommas = 2;

// A listed line of a run.
struct LineCount {
  int line;  // its place in the run, 0 for the run's first line
  int count; // the counted bytes in it, as CountOccurrences would count them
};

// Why a run holds no line.
enum class RunEnd : std::uint8_t {
  kDataEnd,    // the data ended: at the end of the file, or at a Ctrl-Z
  kTooLong,    // the next line is as long as the longest string or longer (ReadLine's error 5)
  kNoRoom,     // the next line does not fit in the string space (ReadLine's error 14)
  kReadFailed, // a read failed (the record's ReadFailure says how)
};

struct LineRun {
  int lines = 0;                 // lines in the run; 0 when none follows
  int unusual = 0;               // of them, the lines not holding the usual count
  RunEnd end = RunEnd::kDataEnd; // with no lines: why
  bool listed = true;            // the unusual lines are listed (see PiecedLines for the others)
};

// The LFs that a reading kept in its lines' text (a LF stays in the text unless the CR that ends
// a line stands right before it), which an editor of today shows as line ends, and the lines
// that hold at least one. A line is counted where the reading met it: a line that is too long
// with the LFs among the bytes read of it.
struct LoneLfCount {
  std::int64_t lfs = 0;   // the kept LFs
  std::int64_t lines = 0; // the lines that hold one or more of them

  LoneLfCount& operator+=(const LoneLfCount& more) {
    lfs += more.lfs;
    lines += more.lines;
    return *this;
  }
  friend LoneLfCount operator-(LoneLfCount a, const LoneLfCount& b) {
    a.lfs -= b.lfs;
    a.lines -= b.lines;
    return a;
  }
  friend bool operator==(const LoneLfCount&, const LoneLfCount&) = default;
};

// How the data ended, once no line followed it.
struct DataEnd {
  bool ctrlZ = false;       // at a Ctrl-Z
  bool inLine = false;      // inside a line: the last line had no line end
  bool afterBareCr = false; // right after the CR that ended the last line, so its next byte
                            // was never seen
};

// The first bytes of a file as its first reads delivered them, for a look at what kind of file
// it is (a byte-order mark, a compressor's magic number) that costs no read of its own.
struct FileHead {
  static constexpr std::size_t kBytes = 16;
  std::array<std::uint8_t, kBytes> bytes{}; // the first `size` bytes
  std::size_t size = 0;                     // fewer than kBytes where the data ended before
};

} // namespace vant

// What the counted scan hands out: runs of lines with the count of the counted byte in each, of
// which only the lines that do not hold the usual count are listed.
#pragma once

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

// Why a run holds no line: the data ended, or the next line cannot be read.
enum class NoLine : std::uint8_t {
  kDataEnd, // the data ended: at the end of the file, or at a Ctrl-Z
  kTooLong, // the next line is as long as the longest string or longer (ReadLine's error 5)
  kNoRoom,  // the next line does not fit in the string space (ReadLine's error 14)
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

struct LineRun {
  int lines = 0;                 // lines in the run; 0 when none follows
  int unusual = 0;               // of them, the lines not holding the usual count
  NoLine end = NoLine::kDataEnd; // with no lines: why
  bool listed = true;            // the unusual lines are listed (see PiecedLines for the others)
};

} // namespace vant

// What a reading of a catalogue hands out, and the one interface that every consumer of it
// implements: the interactive check's screen, the batch form's report and count, a piece's
// parts. A reading calls its sink with runs of lines (the usual ones counted, the others listed),
// offers of unseen stretches where the sink takes them, and the end; a new consumer (another
// output format, a hand-over of whole file reports in order) is a new implementation of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "checker/reading/line_runs.h"
#include "checker/reading/read_failure.h"

namespace vant {

// An unseen stretch: lines of a piece's part between its first and its last problem lines,
// whose problem lines a consumer may take as a whole where nothing would show them one by one.
struct UnseenStretch {
  std::int64_t surplus = 0; // the sum of its problem lines' counts less the good count each
  int lastGood = -1;        // the place in the stretch of its last good line; -1: none
  bool endsGood = false;    // its last line is a good line
};

// How a reading ended, and what it met on the way.
struct ReadingEnd {
  enum class How : std::uint8_t {
    kDataEnd,    // the data ended
    kTooLong,    // the line after the lines handed out is too long (ReadLine's error 5)
    kNoRoom,     // it does not fit in the string space (ReadLine's error 14)
    kReadFailed, // a read failed: `failure` says where and how
    kStopped,    // the sink stopped it
  };
  How how = How::kDataEnd;
  ReadFailure failure;       // with kReadFailed
  std::int64_t lines = 0;    // lines handed out (those of stretches taken whole included)
  std::int64_t problems = 0; // of them, the lines not holding the good count
  DataEnd data;              // with kDataEnd: how the data ended
  std::size_t ctrlZHeld = 0; // with a Ctrl-Z: the bytes from it on that the source delivered
  LoneLfCount loneLfs;       // with counting asked for: the LFs kept as text in the lines read
  FileHead head;             // the file's first bytes
};

class LineSink {
 public:
  // A run of run.lines lines, the first of them the reading's line `first` (0 for the first
  // line read); the run.unusual lines that do not hold the good count are listed in listed, in
  // order, by their place in the run and their count. False stops the reading after this run.
  virtual bool Lines(std::int64_t first, const LineRun& run, const LineCount* listed) = 0;

  // Whether the sink is offered unseen stretches (the reading asks once, at its start).
  virtual bool TakesUnseen() const { return false; }
  // An unseen stretch of run.lines lines from `first`, run.unusual of them problem lines, which
  // nothing lists: true when the sink took it whole; false has its lines handed out as runs.
  virtual bool Unseen(std::int64_t /*first*/, const LineRun& /*run*/,
                      const UnseenStretch& /*stretch*/) {
    return false;
  }

  // The reading ended (not when the sink stopped it).
  virtual void End(const ReadingEnd& /*end*/) {}

 protected:
  ~LineSink() = default;
};

} // namespace vant

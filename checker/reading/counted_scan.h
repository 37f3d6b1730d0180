// The counted scan: the lines of a catalogue as AtEndOfFile and ReadLine would cut them, each
// with its count of one byte as CountOccurrences would count it, found in one pass over each
// block. Every reading of a catalogue goes through it (catalogue_reading.h); the byte-by-byte
// reading (reference_reading.h) and CountOccurrences are the reference that the tests and fuzz
// targets hold it to.
//
// The pass is one algorithm compiled for each level of processor (0 for any, 1 with 256-bit
// vectors and a popcount instruction, 2 also with a fast gather of bits, 3 also with 512-bit
// vectors), the level chosen once, when the scan is made; every level gives the same lines.
// Above level 1, runs of lines are swept a 64-byte word at a time (line_sweep.h), over the rest
// of the block and then over what the source has read ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "checker/reading/file_record.h"
#include "checker/reading/line_runs.h"
#include "checker/reading/scan_core.h"

namespace vant {

class CountedScan {
 public:
  // The highest level of scan this processor runs.
  static int HighestLevel();
  // The steps of a level, at most HighestLevel() (for the sweep's own tests).
  static const ScanKernels& KernelsOf(int level);

  // Scans the file of rec from where it stands, a line's start; nothing else reads rec while the
  // scan does. level: of the scan, at most HighestLevel() (lower ones are for comparing levels).
  explicit CountedScan(FileRecord& rec, int level = HighestLevel());

  int Level() const { return level_; }

  // In each call, room is the bytes of string space that a line may take beside the line read
  // before it: the space's free bytes and those of the string that the lines go to. A line
  // measured against it is too long (or has no room) where ReadLine's would be.

  // The next line's count, or kNoLine when no line follows: End() then says why, and a failed
  // read's failure is the record's. Reads fail where AtEndOfFile and ReadLine would.
  static constexpr int kNoLine = -1;
  int NextLineCount(std::size_t room);

  // The same for as many lines as come easily; a run of none when no line follows, its `end`
  // saying why. Lines are handed over before any read that could fail, so a failure stops the
  // reading exactly where NextLineCount would. Only the lines that do not hold `usual` counted
  // bytes are listed, in unusual, by their place in the run and their count, at most max of them
  // (max at least 1); a usual count of -1 lists every line.
  LineRun NextLineCounts(std::size_t room, int usual, LineCount* unusual, int max);

  // Why no line followed, after NextLineCount or NextLineCounts gave none.
  RunEnd End() const { return core_.noLine; }

  // How the data ended, once no line followed it.
  DataEnd HowDataEnded() const {
    return {core_.st.ctrlZ, core_.st.lastLineCut, core_.st.lastCrBare};
  }

  // From now on the scan counts the LFs it keeps as text, which costs a little in catalogues
  // that hold lone LFs: only where someone will see the count.
  void CountLoneLfs() { core_.countLoneLfs = true; }
  // With CountLoneLfs, the LFs kept as text in the lines this scan read itself (those before a
  // Resume included), counted where the scan meets them: lines that are handed out, and a line
  // that cannot be read as far as it was read.
  LoneLfCount LoneLfs() const { return core_.loneLfs; }

  // The last line read, as ReadLine would have left it, into line (its old value gone); the
  // scan is over. False where the scan never began: line is left as it was.
  bool TakeLastLine(std::string& line);
  // The last line read, as TakeLastLine would give it, while the scan goes on.
  std::string LastLine() const;

  // Goes on from a line's start after the record was moved there (FileRecord::Restart): the line
  // before is lastLine; afterBareCr says it ended at a CR right before the start, whose next byte
  // is yet to be seen (a LF there goes with that line, a Ctrl-Z there ends the data).
  void Resume(std::string lastLine, bool afterBareCr);

 private:
  ScanCore core_;
  const ScanKernels* kernels_; // the steps of the level
  int level_;
};

} // namespace vant

// The catalogue check: every line of the catalogue read and its commas counted; good lines
// rewrite one status line, problem lines grow a list, and a summary frame closes the screen.
#pragma once

#include <cstdint>

#include "checker/file_table.h"
#include "checker/reading/piece_reader.h"
#include "console/screen.h"
#include "console/strings.h"
#include "platform/host.h"
#include "platform/worker_threads.h"

namespace vant {

// The program's variables. They live for the whole run.
struct ProgramVars {
  explicit ProgramVars(StringSpace& space)
      : CatalogName(space), CurrentLine(space), CommaPattern(space) {}

  Str CatalogName;             // the answer to the name prompt, used as typed for the open
  Str CurrentLine;             // the text of the line just read, without its line end
  Str CommaPattern;            // "," before every count
  std::int16_t CommaCount = 0; // commas in CurrentLine
  // The three counters below are kept exact at any file size rather than in 16 bits: wrapped,
  // they would name a line -32768 in a long catalogue.
  std::int64_t LineNumber = 0;   // lines read so far; while a line is judged, its number
  std::int64_t ProblemRow = 0;   // 6 + the number of problem lines found so far
  std::int64_t ExtraTotal = 0;   // sum of CommaCount - 2 over the problem lines
  std::int16_t ProblemFound = 0; // 1 once a problem line was found
  std::int16_t TuneNumber = 0;   // the tune for the missing-file alert
};

// What the check did with a large catalogue's pieces, for those who look (the tests).
struct CheckTally {
  std::size_t piecesTaken = 0; // pieces whose lines were taken as their threads found them
  std::size_t unseenTaken = 0; // stretches of lines whose problem lines nobody sees, taken whole
};

// What the check works with.
struct CheckContext {
  Screen& screen;         // the text screen
  FileTable& files;       // the catalogue is file number 1
  StringSpace& strings;   // where built strings live
  HostEvents& host;       // stop requests during long work
  WorkerThreads& workers; // threads that may check pieces of a large catalogue
  // Screen work that nobody could see is held back (the grid ends the same either way); off
  // only to compare against writing everything.
  bool holdBack = true;
  PieceSettings pieces{};      // when and how a large catalogue is checked in pieces
  CheckTally* tally = nullptr; // where the check says what it did with the pieces, if anywhere
};

// Runs the check on vars.CatalogName. Failures end the program (they do not return).
void RunCatalogueCheck(CheckContext& ctx, ProgramVars& vars);

} // namespace vant

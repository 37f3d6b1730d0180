// A reading of a catalogue, built in this one place for every reader: the counted scan over a
// file's open record, in pieces on worker threads where the file is large, its lines handed to a
// sink (line_sink.h) until the data ends, a line cannot be read, a read fails or the sink stops
// it. The interactive check, the batch form and each piece of a large catalogue read through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "checker/reading/counted_scan.h"
#include "checker/reading/file_record.h"
#include "checker/reading/line_sink.h"
#include "checker/reading/piece_reader.h"
#include "checker/reading/pieced_lines.h"
#include "platform/worker_threads.h"

namespace vant {

// How a catalogue is read.
struct ReadingSettings {
  PieceSettings pieces{};                  // when and how a large one is read in pieces
  int level = CountedScan::HighestLevel(); // of the scan (lower ones are for comparing levels)
  int listed = 0; // problem lines taken from the scan at a time, at most kListed; 0 for kListed
};

class CatalogueReading {
 public:
  // Problem lines taken from the scan at a time: enough that a run of them is rarely cut short.
  static constexpr int kListed = 512;

  // Reads the file of rec from where it stands (from its start, for pieces); workers: the
  // threads that may read its pieces, null for none. pieces.countLoneLfs also has the scan
  // count the LFs kept as text.
  CatalogueReading(FileRecord& rec, WorkerThreads* workers, const ReadingSettings& settings);
  CatalogueReading(const CatalogueReading&) = delete;
  CatalogueReading& operator=(const CatalogueReading&) = delete;

  // Hands the lines to sink until the reading ends (sink.End is then told how) or the sink
  // stops it; returns how. room: the bytes of string space that a line may take beside the line
  // before it, as the string the lines go to sees them when Run begins. After a stop, Run goes
  // on from where it stopped.
  ReadingEnd Run(LineSink& sink, std::size_t room);

  // The reading so far, as Run would end it with how.
  ReadingEnd SoFar(ReadingEnd::How how = ReadingEnd::How::kStopped) const;

  // The last line read, as ReadLine would have left it, into line; the reading is over. False
  // where nothing was read: line is left as it was.
  bool TakeLastLine(std::string& line) { return scan_.TakeLastLine(line); }
  // The last line read, while the reading goes on.
  std::string LastLine() const { return scan_.LastLine(); }

  // The pieces taken as their threads found them, their parts, and the threads that checked
  // pieces.
  std::size_t PiecesTaken() const { return lines_.PiecesTaken(); }
  std::size_t PartsTaken() const { return lines_.PartsTaken(); }
  std::size_t Threads() const { return lines_.Threads(); }

 private:
  FileRecord& rec_;
  CountedScan scan_;
  PiecedLines lines_;
  int listed_;                    // problem lines taken at a time
  std::int64_t lineCount_ = 0;    // lines handed out
  std::int64_t problemCount_ = 0; // of them, problem lines
};

} // namespace vant

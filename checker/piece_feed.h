// A large catalogue's lines handed to the counted scan from pieces checked on several threads,
// for as long as the pieces can be taken as they were found: from the first piece that cannot
// (its check failed, met the end of the data, or found more problem lines than a thread holds),
// and for the last piece always, the file is read on by the scan itself, from that piece's start,
// with the last line taken so far as the line before. So everything the line-by-line reading
// would meet there (a failed read, a Ctrl-Z, the end of the file, a line too long, the last line
// for TakeLastLine) is met by that reading itself, where it would have met it from the start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "checker/file_table.h"
#include "checker/piece_run.h"
#include "platform/disk.h"

namespace vant {

class PieceFeed {
 public:
  // The check of the open file in pieces, already started; null where the disk cannot read the
  // file in pieces, the file is too small, no thread starts or no place to cut is found.
  static std::unique_ptr<PieceFeed> Start(Disk& disk, std::uint16_t handle,
                                          const PieceSettings& settings);

  // Where the scan reads on by itself once the pieces end.
  struct Resume {
    std::uint64_t offset = 0; // the start of the first piece not taken
    bool afterLines = false;  // lines were taken before it
    std::string lastLine;     // the last of them, as ReadLine would have left it
  };
  // The next lines, as NextLineCounts gives them for a usual count of 2 (only the lines that do
  // not hold two commas are listed, at most max of them). None when the pieces end: resume then
  // says where the scan goes on.
  FileTable::LineRun Next(FileTable::LineCount* unusual, int max, Resume& resume);

  explicit PieceFeed(std::unique_ptr<PieceRun> run) : run_(std::move(run)) {}

 private:
  std::unique_ptr<PieceRun> run_;
  std::size_t piece_ = 0;                // the piece being handed out
  const PieceResult* current_ = nullptr; // its result, once awaited
  std::size_t listed_ = 0;               // its problem lines handed out
  std::int64_t handed_ = 0;              // its lines handed out
  bool tookAny_ = false;                 // a piece has been handed out whole
  std::string lastLine_;                 // the last line of that piece
};

} // namespace vant

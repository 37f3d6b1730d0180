// One file's lines through the counted scan, as the interactive check reads a catalogue: in
// pieces on worker threads where the file is large, its problem lines handed on in order as
// they come, and how the check ended.
#pragma once

#include <cstdint>

#include "checker/file_record.h"
#include "checker/pieces/piece_reader.h"
#include "checker/scan/line_count.h"
#include "platform/byte_source.h"
#include "platform/worker_threads.h"

namespace vant {

// Where the problem lines go, a run at a time and in order.
class ProblemSink {
 public:
  // The listed lines of a run whose first line has the place firstLine in the file (0 for the
  // file's first line); each entry's place is firstLine + its line. False stops the scan.
  virtual bool Problems(std::int64_t firstLine, const LineCount* listed, int count) = 0;

 protected:
  ~ProblemSink() = default;
};

struct ScanEnd {
  enum class How {
    kDataEnd, // the data ended
    kTooLong, // the line after the lines counted is too long
    kFailed,  // a read failed, or memory ran out: `cause` holds the errno
    kStopped, // the sink stopped the scan
  };
  std::int64_t lines = 0;    // lines read to the end, or before what ended the check
  std::int64_t problems = 0; // problem lines among them
  How how = How::kDataEnd;
  int cause = 0;
  // What the reading met that the old program reads otherwise than an editor of today shows.
  LoneLfCount loneLfs;       // the LFs kept as text in the lines read
  FileHead head;             // the file's first bytes
  bool ctrlZ = false;        // (kDataEnd) the data ended at a Ctrl-Z
  bool ctrlZInLine = false;  // with ctrlZ: inside the last line, not after it
  std::size_t ctrlZHeld = 0; // with ctrlZ: the bytes from it on that the source delivered
};

// Scans source from its start. sink: where every problem line goes; null when they are only
// counted.
ScanEnd ScanFile(ByteSource& source, WorkerThreads& workers, const PieceSettings& settings,
                 ProblemSink* sink);

} // namespace vant

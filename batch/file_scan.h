// One file read as the interactive check reads a catalogue (checker/reading): in pieces on
// worker threads where the file is large, its problem lines handed on in order as they come to
// a sink, and how the reading ended in the terms of the batch form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "checker/reading/line_runs.h"
#include "checker/reading/line_sink.h"
#include "checker/reading/piece_reader.h"
#include "platform/byte_source.h"
#include "platform/worker_threads.h"

namespace vant {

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

// Reads source from its start. sink: where the lines go (the report); null when they are only
// counted, and unseen stretches taken whole.
ScanEnd ScanFile(ByteSource& source, WorkerThreads& workers, const PieceSettings& settings,
                 LineSink* sink);

} // namespace vant

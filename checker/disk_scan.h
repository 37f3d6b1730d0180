// The counted scan of one catalogue read through a disk of its own (a piece of a file, or the
// batch form's descriptor): its lines, its problem lines as they come, and how it ended.
#pragma once

#include <cstdint>
#include <string>

#include "platform/disk.h"

namespace vant {

// Where the problem lines go, one by one and in order.
class ProblemSink {
 public:
  // line: the line's place in the file, 0 for its first line. False stops the scan.
  virtual bool Problem(std::int64_t line, int commas) = 0;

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
  std::int64_t lines = 0;    // lines read to the end, or before the failure
  std::int64_t problems = 0; // problem lines among them
  How how = How::kDataEnd;
  int cause = 0;
};

// Scans the disk's data from its start (handle PieceDisk::kHandle), as the interactive check
// reads a catalogue: the lines whose commas are not the two of a good line go to sink, numbered
// from firstLine on. lastLine, when given, gets the last line read, as ReadLine would have left
// it, once the data has ended.
ScanEnd ScanDisk(PieceDisk& disk, ProblemSink& sink, std::int64_t firstLine,
                 std::string* lastLine = nullptr);

} // namespace vant

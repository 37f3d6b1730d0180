// The reading rules as they are written, a byte at a time: the reference that the tests and the
// fuzz targets hold the counted scan to. It is kept plain and apart from the rules the scan runs
// (reading_rules.h) on purpose, so that the two are two readings of one text. The file table's
// AtEndOfFile and ReadLine are these two, with the program's errors for what they give back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "checker/reading/file_record.h"

namespace vant {

// Whether no line follows in rec: true at the end of the data, at a Ctrl-Z where a line would
// begin (which ends the data) and when the read fails (rec.failure then says so).
bool ReferenceAtEnd(FileRecord& rec, ReadStep step = ReadStep::kLineStart);

// What reading a line came to.
enum class LineOutcome : std::uint8_t {
  kRead,    // line holds the next line
  kPastEnd, // no line followed
  kTooLong, // the line is as long as the longest string or longer
  kNoRoom,  // twice its length does not fit in the room
  kFailed,  // a read failed (rec.failure)
};

// The next line's text, without its line end, into line (its old value gone); room: the bytes
// free in the string space while the old value is still held. A line that does not fit fails in
// the block in which it grew too long.
LineOutcome ReferenceReadLine(FileRecord& rec, std::string& line, std::size_t room);

} // namespace vant

// The open file record: one 512-byte block of a file read through its byte source, and where the
// reading stands in it. ReadLine and the counted scan both read a catalogue through it, a block
// at a time, and the reading rules that both apply to a line's end are written here once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "checker/scan/catalogue_bytes.h"
#include "checker/scan/line_count.h"
#include "console/failure.h"
#include "console/strings.h"
#include "platform/byte_source.h"

namespace vant {

// The places of the line-by-line reading's two calls that a failure names: AtEndOfFile, asked
// before each line, for a failure while a line's first byte is looked for; ReadLine for a failure
// inside a line (the byte after its CR included) and for a line that is too long.
struct ReadSites {
  Site atEnd;    // AtEndOfFile's call
  Site readLine; // ReadLine's call
};

// The first bytes of a file as its first reads delivered them, for a look at what kind of file
// it is (a byte-order mark, a compressor's magic number) that costs no read of its own.
struct FileHead {
  static constexpr std::size_t kBytes = 16;
  std::array<std::uint8_t, kBytes> bytes{}; // the first `size` bytes
  std::size_t size = 0;                     // fewer than kBytes where the data ended before
};

struct FileRecord {
  static constexpr std::size_t kBlock = kReadBlock;

  explicit FileRecord(ByteSource& from) : source(&from) {}

  // Makes sure an unread byte is in the buffer, reading the next block when none is; false at
  // the end of the data. A refused read or a device failure fails as the program's file
  // operations fail (RuntimeError named after site): the one mapping of the read's failures.
  bool Fill(const Site& site);
  // Goes on from where the source now stands (after a seek): nothing of the block is kept.
  void Restart() {
    bytesInBuffer = 0;
    readPos = 0;
    dataMayFollow = true;
    headOpen = false;
  }

  ByteSource* source;                        // where the blocks come from
  std::array<std::uint8_t, kBlock> buffer{}; // one block of the file
  std::size_t bytesInBuffer = 0;             // what the last read delivered
  std::size_t readPos = 0;                   // the next unread byte
  bool dataMayFollow = true;                 // cleared by an empty read or a Ctrl-Z
  FileHead head;                             // the first bytes read, from where the source stood
  bool headOpen = true;                      // head takes what reads deliver (until a Restart)
};

// The program's error for a device failure during an open or a read (the disk's critical error).
int DeviceFailureError(const CriticalFailure& failure);

// A line is joined in pieces of at most 255 bytes, and each join holds the joined text, the
// piece and the result at once: a line of `length` bytes fits while it is shorter than the
// longest string and twice its length fits in `room`.
inline bool LineFits(std::size_t length, std::size_t room) {
  return length < kMaxStringLength && 2 * length <= room;
}
// Why a line of `length` bytes that does not fit cannot be read.
inline NoLine WhyLineDoesNotFit(std::size_t length) {
  return length >= kMaxStringLength ? NoLine::kTooLong : NoLine::kNoRoom;
}
// The failure of ReadLine for a line that cannot be read.
[[noreturn]] inline void RaiseLineCannotBeRead(NoLine why, const Site& site) {
  Raise(why == NoLine::kTooLong ? err::kIllegalFunctionCall : err::kOutOfStringSpace, site);
}

// At pos, the byte after a CR that ends a line: a LF there goes with the line, a Ctrl-Z there
// ends the data. Returns whether it was a Ctrl-Z.
inline bool TakeLineEndFollower(FileRecord& rec, std::size_t& pos) {
  const std::uint8_t next = rec.buffer[pos];
  if (next == kLF) {
    ++pos;
  } else if (next == kCtrlZ) {
    rec.dataMayFollow = false;
    return true;
  }
  return false;
}

} // namespace vant

// The open file record: one 512-byte block of a file read through its byte source, and where the
// reading stands in it. The counted scan and the byte-by-byte reference both read a catalogue
// through it, a block at a time; a read that fails leaves its failure here, as a value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "checker/reading/line_runs.h"
#include "checker/reading/read_failure.h"
#include "checker/reading/reading_rules.h"
#include "platform/byte_source.h"

namespace vant {

struct FileRecord {
  static constexpr std::size_t kBlock = kReadBlock;

  explicit FileRecord(ByteSource& from) : source(&from) {}

  // Makes sure an unread byte is in the buffer, reading the next block when none is; false at
  // the end of the data and when the read fails: `failure` then says how, the reading having
  // stood at `step`. Nothing is read after a failure.
  bool Fill(ReadStep step) {
    if (!dataMayFollow) return false;
    if (readPos < bytesInBuffer) return true;
    return ReadBlock(step);
  }
  // Goes on from where the source now stands (after a seek): nothing of the block is kept.
  void Restart() {
    bytesInBuffer = 0;
    readPos = 0;
    dataMayFollow = true;
    headOpen = false;
  }
  // A failure met outside a read (a seek that failed): the reading ends there, as at a read.
  void Fail(const ReadFailure& f) {
    failure = f;
    dataMayFollow = false;
  }

  ByteSource* source;                        // where the blocks come from
  std::array<std::uint8_t, kBlock> buffer{}; // one block of the file
  std::size_t bytesInBuffer = 0;             // what the last read delivered
  std::size_t readPos = 0;                   // the next unread byte
  bool dataMayFollow = true;                 // cleared by an empty read, a Ctrl-Z or a failure
  FileHead head;                             // the first bytes read, from where the source stood
  bool headOpen = true;                      // head takes what reads deliver (until a Restart)
  ReadFailure failure;                       // the read that failed, once one has

 private:
  bool ReadBlock(ReadStep step);
};

// At pos, the byte after a CR that ends a line: a LF there goes with the line, a Ctrl-Z there
// ends the data. Returns whether it was a Ctrl-Z.
inline bool TakeLineEndFollower(FileRecord& rec, std::size_t& pos) {
  switch (FollowerOf(rec.buffer[pos])) {
    case Follower::kJoins:
      ++pos;
      return false;
    case Follower::kEndsData:
      rec.dataMayFollow = false;
      return true;
    case Follower::kNextLine:
      break;
  }
  return false;
}

} // namespace vant

#include "checker/reading/reference_reading.h"

namespace vant {

namespace {

// The bytes with a meaning of their own: CR, LF, NUL and Ctrl-Z (the rules' own test is not
// used here, so that the reference stands on the rules as written).
bool Special(std::uint8_t b) {
  return b == 0x0D || b == 0x0A || b == 0x00 || b == 0x1A;
}

} // namespace

bool ReferenceAtEnd(FileRecord& rec, ReadStep step) {
  if (!rec.Fill(step)) return true;
  if (rec.buffer[rec.readPos] == kCtrlZ) {
    rec.dataMayFollow = false;
    return true;
  }
  return false;
}

LineOutcome ReferenceReadLine(FileRecord& rec, std::string& line, std::size_t room) {
  line.clear();
  if (ReferenceAtEnd(rec, ReadStep::kInLine)) {
    return rec.failure.Failed() ? LineOutcome::kFailed : LineOutcome::kPastEnd;
  }
  bool lastKeptWasLF = false;
  auto tooLong = [&] {
    return WhyLineDoesNotFit(line.size()) == RunEnd::kTooLong ? LineOutcome::kTooLong
                                                              : LineOutcome::kNoRoom;
  };
  while (true) {
    if (!rec.Fill(ReadStep::kInLine)) {
      if (rec.failure.Failed()) return LineOutcome::kFailed;
      break;
    }
    const std::uint8_t* buf = rec.buffer.data();
    std::size_t pos = rec.readPos;
    const std::size_t end = rec.bytesInBuffer;
    // The plain bytes up to the next one with a meaning of its own.
    const std::size_t from = pos;
    while (pos < end && !Special(buf[pos])) ++pos;
    if (pos > from) {
      line.append(reinterpret_cast<const char*>(buf + from), pos - from);
      lastKeptWasLF = false;
      if (!LineFits(line.size(), room)) {
        rec.readPos = pos;
        return tooLong();
      }
    }
    rec.readPos = pos;
    if (pos >= end) continue;
    const std::uint8_t b = buf[pos];
    ++rec.readPos;
    if (b == kNUL) continue; // dropped wherever it stands
    if (b == kCtrlZ) {
      // The data ends here; the Ctrl-Z stays where it is.
      --rec.readPos;
      rec.dataMayFollow = false;
      break;
    }
    if (b == kLF || lastKeptWasLF) {
      // A LF stays in the text; so does a CR right after a LF that did.
      line.push_back(static_cast<char>(b));
      lastKeptWasLF = b == kLF;
      if (!LineFits(line.size(), room)) return tooLong();
      continue;
    }
    // A CR ends the line; a LF right after it goes with it, a Ctrl-Z right after it ends the
    // data.
    if (rec.Fill(ReadStep::kInLine)) {
      const std::uint8_t next = rec.buffer[rec.readPos];
      if (next == kLF) ++rec.readPos;
      if (next == kCtrlZ) rec.dataMayFollow = false;
    } else if (rec.failure.Failed()) {
      return LineOutcome::kFailed;
    }
    break;
  }
  if (!LineFits(line.size(), room)) return tooLong();
  return LineOutcome::kRead;
}

} // namespace vant

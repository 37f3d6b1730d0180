#include "checker/reading/reference_reading.h"

#include <cstring>

namespace vant {

namespace {

// The first byte of [from, end) with a meaning of its own (CR, LF, NUL or Ctrl-Z), or end: the
// nearest of the four, each looked for by the C library. The rules' own test is not used here,
// so that the reference stands on the rules as written.
const std::uint8_t* NextSpecial(const std::uint8_t* from, const std::uint8_t* end) {
  for (const std::uint8_t b :
       {std::uint8_t{0x0D}, std::uint8_t{0x0A}, std::uint8_t{0x00}, std::uint8_t{0x1A}}) {
    const void* at = std::memchr(from, b, static_cast<std::size_t>(end - from));
    if (at != nullptr) end = static_cast<const std::uint8_t*>(at);
  }
  return end;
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
    pos = static_cast<std::size_t>(NextSpecial(buf + pos, buf + end) - buf);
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

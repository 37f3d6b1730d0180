// A read of a catalogue that failed, as a value: where the reading stood, what the source
// reported and the host's own error, so that each reader reports it in its own terms.
#pragma once

#include <cstdint>

#include "platform/disk.h"

namespace vant {

// Where the line-by-line reading stood when a read failed: looking for the first byte of a
// line (its AtEndOfFile), or inside a line, the byte after its CR included (its ReadLine).
enum class ReadStep : std::uint8_t {
  kLineStart,
  kInLine,
};

struct ReadFailure {
  // What failed: the source refused the read (with a service error code), or a device failed
  // while the read was in the disk (a critical error).
  enum class Kind : std::uint8_t { kNone, kRefused, kDevice };

  Kind kind = Kind::kNone;
  ReadStep step = ReadStep::kLineStart;
  std::uint16_t error = 0;                             // kRefused: the service error code
  CriticalKind device = CriticalKind::kGeneralFailure; // kDevice: what the device reported
  int hostError = 0; // the host's errno where the source knows it, else 0

  bool Failed() const { return kind != Kind::kNone; }
};

} // namespace vant

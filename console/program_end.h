// How the program ends, whatever ends it: the orderly end, the run-time error report, the break end
// and the start-up failures, all ending in the same exit sequence with exit code 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/failure.h"
#include "console/file_closer.h"
#include "console/screen.h"
#include "platform/machine.h"

namespace vant {

// The place of a call as the report writes it: two groups of four hexadecimal digits. The
// segment names the source file of the call and the offset its line, so the same call site
// gives the same place in every run of one build.
struct Place {
  std::uint16_t segment = 0; // a checksum of the call's source file name
  std::uint16_t offset = 0;  // the call's line
};
Place PlaceOf(const Site& site);

// "SSSS:OOOO" for a place.
std::string FormatPlace(const Place& place);

// The module name as the report writes it: 8 characters.
inline constexpr std::string_view kModuleName = "VORANDE ";

// The console layer's critical-error handler: a device failure during a file operation leaves
// the disk call at once, and the file operation reports it as the program's error.
class ConsoleCriticalHandler final : public CriticalErrorHandler {
 public:
  CriticalAnswer OnCriticalError(CriticalKind kind) override;
};

class ProgramEnd {
 public:
  ProgramEnd(Machine& machine, Screen& screen, FileCloser& files);

  // The code of the failure being reported; 0 while none is.
  std::uint16_t ErrorCode() const { return errorCode_; }

  // EndProgram: nothing written, then the exit sequence.
  void Normal();
  // The run-time error report for error n at site, then the exit sequence.
  void Report(int n, const Site& site);
  // The break end: the keyboard emptied, "*Break*" at the cursor, then the exit sequence.
  void Break();
  // A stop asked for by the host: everything put back, no notice.
  void HostStopped();

  // The start-up failure with message code (9800h or 9802h): its message alone, nothing to put
  // back, since the console was never taken over.
  static void StartupFailure(StdStreams& streams, std::uint16_t code);

 private:
  void ExitSequence();
  void Out(std::string_view text);

  Machine& machine_;
  Screen& screen_;
  FileCloser& files_;
  std::uint16_t errorCode_ = 0;
  bool exited_ = false; // the exit sequence has run
};

} // namespace vant

// How the program ends: the call site that a failure names (Site), the program's error numbers,
// and the exceptions that end it. A failing operation does not return to its caller: it throws
// one of these, and ProgramEnd writes the report and ends the program.
#pragma once

#include <cstdint>

#include "platform/disk.h"
#include "platform/host.h"

namespace vant {

// The place of a call in the program's code: the call site that a failure is reported at.
// Taken as a default argument, Site::current() names the caller's line.
class Site {
 public:
  static constexpr Site current(const char* file = __builtin_FILE(),
                                unsigned line = __builtin_LINE()) {
    return Site(file, line);
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }

 private:
  constexpr Site(const char* file, unsigned line) : file_(file), line_(line) {}
  const char* file_; // the source file of the call
  unsigned line_;    // its line
};

// Error numbers of the program's own errors, as its message table names them.
namespace err {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kInputPastEndOfFile = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
} // namespace err

// An operation failed: the program ends through the run-time error report.
struct RuntimeError {
  int error; // the error number, 1 to 255
  Site site; // the call in the program that failed
};

// Ctrl-C or Ctrl-Break at the name prompt: the break end.
struct BreakRequest {};

// EndProgram: the orderly end.
struct NormalEnd {};

[[noreturn]] inline void Raise(int error, const Site& site) {
  throw RuntimeError{error, site};
}

} // namespace vant

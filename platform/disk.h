// Disk and file services in the manner of the old system calls: every call gives back a
// small result with a carry flag and an error code, and device failures are handed to an
// installable critical-error handler while the call is still in progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos_result.h"
#include "platform/file_ranges.h"

namespace vant {

// The record that FindFirst fills: where its fields stand.
namespace findrec {
inline constexpr std::size_t kSize = 43;
inline constexpr std::size_t kAttribute = 21; // the entry's attribute byte (fileattr)
inline constexpr std::size_t kFileSize = 26;  // the file's size, 4 bytes, low byte first
inline constexpr std::size_t kName = 30;      // the 8.3 name, at most 12 bytes, then NUL
} // namespace findrec

// The attribute bits of an entry, and of FindFirst's mask.
namespace fileattr {
inline constexpr std::uint8_t kReadOnly = 0x01;
inline constexpr std::uint8_t kDirectory = 0x10;
inline constexpr std::uint8_t kArchive = 0x20;
} // namespace fileattr

// The kind of device failure that a critical error reports.
enum class CriticalKind : std::uint8_t {
  kDriveNotReady,    // no medium in the drive
  kUnknownMedium,    // a medium of a type the drive does not recognise
  kUnitNotFound,     // the unit named does not exist
  kSharingViolation, // the device refused because another user holds it
  kGeneralFailure,   // a read fault, data error, seek error or any other failure
};

// How the handler answers a critical error.
enum class CriticalAnswer : std::uint8_t { kIgnore, kRetry, kTerminate, kFail };

// The handler that the disk calls while a device failure is being reported. It may answer, or
// it may leave the call for good by throwing CriticalFailure; the disk's own code is safe to
// unwind.
class CriticalErrorHandler {
 public:
  virtual ~CriticalErrorHandler() = default;
  virtual CriticalAnswer OnCriticalError(CriticalKind kind) = 0;
};

// How a handler leaves the disk call that met a device failure: whoever made the call takes it
// as that call's failure (a file operation of the program as its error, a reading of a
// catalogue as a failed read).
struct CriticalFailure {
  CriticalKind kind; // what the device reported
};

// The DOS version that the services report: major and minor.
struct DosVersion {
  std::uint8_t major = 0; // 1, 2, 3 ...
  std::uint8_t minor = 0; // 0 to 99
};

// The drive number of C: (0 is A:), the one drive of the disks over the host.
inline constexpr std::uint8_t kDriveC = 2;

// The disk and file services. Names are DOS names: code-page-437 bytes.
class Disk {
 public:
  virtual ~Disk() = default;

  // The version that the services claim.
  virtual DosVersion Version() = 0;

  // Drive number of the current drive: 0 for A:, 2 for C:.
  virtual std::uint8_t CurrentDrive() = 0;

  // The current directory of drive (1 for A:, 3 for C:, 0 for the current drive), without drive
  // or leading backslash. Fails with kInvalidDrive for a drive that does not exist.
  virtual DosResult CurrentDirectory(std::uint8_t drive, std::string& out) = 0;

  // Opens an existing file for reading. name may be absolute or relative to the current
  // directory; its parts are matched without regard to case, as FindFirst matches them, and
  // where several entries match a part, the one spelled exactly as the part comes first. On
  // success handle is set.
  virtual DosResult OpenForRead(std::string_view name, std::uint16_t& handle) = 0;

  // Reads up to count bytes (count at most 65535) into buf. got 0 means the end of the file.
  virtual DosResult Read(std::uint16_t handle, std::uint8_t* buf, std::uint16_t count,
                         std::uint16_t& got) = 0;

  // What the next reads of `count` bytes would deliver without asking the host, so without a
  // chance to fail: every one of them full, but the last where the file ends. Nothing is
  // read; the bytes stay valid until the next call on the handle. Empty when the disk keeps
  // nothing ahead.
  using Ahead = AheadBytes;
  virtual Ahead ReadAhead(std::uint16_t /*handle*/, std::uint16_t /*count*/) { return {}; }
  // Takes the first n bytes of what ReadAhead showed, as the reads of `count` bytes that would
  // have delivered them (n a multiple of count, or all that was shown).
  virtual void TakeAhead(std::uint16_t /*handle*/, std::uint16_t /*count*/, std::size_t /*n*/) {}

  // Closes a handle. Closing a handle that is not open fails with kInvalidHandle.
  virtual DosResult Close(std::uint16_t handle) = 0;

  // Moves the read position to `offset` from the start (as the old services' seek). The reads
  // from there on are made, and fail, where a reading from the start would have made them: a
  // failure is met at the same place either way. Fails with kInvalidFunction where the disk
  // cannot seek.
  virtual DosResult Seek(std::uint16_t /*handle*/, std::uint64_t /*offset*/) {
    return DosResult::Fail(doserr::kInvalidFunction);
  }

  // The open file's byte ranges, for reads on other threads while the handle stays open; null
  // where the file is not a regular file that allows them (see file_ranges.h).
  virtual std::unique_ptr<FileRanges> Ranges(std::uint16_t /*handle*/) { return nullptr; }

  // Find first matching file: pattern may hold wildcards in its last part; attr is the attribute
  // mask (fileattr::kDirectory lets folders match). Fills the findrec::kSize-byte record at
  // dta on success.
  virtual DosResult FindFirst(std::string_view pattern, std::uint16_t attr, std::uint8_t* dta) = 0;

  // The installed critical-error handler (the vector); null means none. Set returns the
  // handler that was there before.
  virtual CriticalErrorHandler* CriticalHandler() = 0;
  virtual CriticalErrorHandler* SetCriticalHandler(CriticalErrorHandler* handler) = 0;
};

} // namespace vant

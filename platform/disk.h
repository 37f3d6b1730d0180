// Disk and file services in the manner of the old system calls: every call gives back a
// small result with a carry flag and an error code, and device failures are handed to an
// installable critical-error handler while the call is still in progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vant {

// What a service call gives back. carry set means failure, and error then holds the code.
struct DosResult {
  bool carry = false;      // set on failure
  std::uint16_t error = 0; // the error code when carry is set
  static DosResult Ok() { return {}; }
  static DosResult Fail(std::uint16_t code) { return {true, code}; }
};

// Error codes of the services.
namespace doserr {
inline constexpr std::uint16_t kInvalidFunction = 1;
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kInvalidDrive = 15;
inline constexpr std::uint16_t kNoMoreFiles = 18;
inline constexpr std::uint16_t kGeneralFailure = 31; // a device failure, ignored or failed
inline constexpr std::uint16_t kSharingViolation = 32;
inline constexpr std::uint16_t kLockViolation = 33;
} // namespace doserr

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
// it may leave the call for good by throwing; the disk's own code is safe to unwind.
class CriticalErrorHandler {
 public:
  virtual ~CriticalErrorHandler() = default;
  virtual CriticalAnswer OnCriticalError(CriticalKind kind) = 0;
};

// The DOS version that the services report: major and minor.
struct DosVersion {
  std::uint8_t major = 0; // 1, 2, 3 ...
  std::uint8_t minor = 0; // 0 to 99
};

// The drive number of C: (0 is A:), the one drive of the disks over the host.
inline constexpr std::uint8_t kDriveC = 2;

class PieceDisk;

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
  struct Ahead {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
  };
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

  // For a check made in pieces on other threads: the size of the open file, the threads that
  // may read it, and how a piece of it is opened, where its bytes can be read at their offsets
  // from other threads while this disk is read; none elsewhere. `open` gives a disk of its own
  // over the bytes [begin, end) (see PieceDisk; kToEnd reads on to the end of the file), its host
  // reads landing in buffer (bufferSize bytes, page-aligned, the caller's); it may be called from
  // any thread while the file stays open.
  static constexpr std::uint64_t kToEnd = ~std::uint64_t{0};
  struct Pieceable {
    std::uint64_t size = 0;
    int threads = 0;
    std::function<std::unique_ptr<PieceDisk>(std::uint64_t begin, std::uint64_t end,
                                             std::uint8_t* buffer, std::size_t bufferSize)>
        open;
  };
  virtual std::optional<Pieceable> PieceableFile(std::uint16_t /*handle*/) { return std::nullopt; }

  // Find first matching file: pattern may hold wildcards in its last part; attr is the attribute
  // mask (fileattr::kDirectory lets folders match). Fills the findrec::kSize-byte record at
  // dta on success.
  virtual DosResult FindFirst(std::string_view pattern, std::uint16_t attr, std::uint8_t* dta) = 0;

  // The installed critical-error handler (the vector); null means none. Set returns the
  // handler that was there before.
  virtual CriticalErrorHandler* CriticalHandler() = 0;
  virtual CriticalErrorHandler* SetCriticalHandler(CriticalErrorHandler* handler) = 0;
};

// The bytes [begin, end) of an open file, read on a thread of their own: handle kHandle is open
// from the start, names mean nothing. The data seen ends at `end` (kToEnd: at the end of the
// file), at the end of the file, or just after the first Ctrl-Z, which ends a catalogue's data
// wherever it stands. Each host read lands where a reading of the whole file from its start would
// put it, so that the same bytes fail the same read.
class PieceDisk : public Disk {
 public:
  static constexpr std::uint16_t kHandle = 5;
  // Whether the data ended inside the piece, at a Ctrl-Z or at the end of the file, and not only
  // where the piece ends.
  virtual bool DataEndedInside() const = 0;
  // The host's errno of the read that failed; 0 while none has.
  virtual int ReadError() const = 0;
};

} // namespace vant

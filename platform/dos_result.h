// What the disk and file services give back, in the manner of the old system calls: a small
// result with a carry flag and an error code, and the bytes a source holds ahead of its reads.
#pragma once

#include <cstddef>
#include <cstdint>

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

// What the next reads of a file would deliver without asking the host (see Disk::ReadAhead).
struct AheadBytes {
  const std::uint8_t* data = nullptr; // the first of them
  std::size_t size = 0;               // how many
};

} // namespace vant

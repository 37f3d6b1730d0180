// An open regular file read at offsets of the caller's, from several threads at once: how a
// large catalogue is checked in pieces. A read holds no position of its own, so one open file
// serves every thread; a reading front to back over it is a RangeSource (range_source.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos_result.h"

namespace vant {

// What one positional read gives back.
struct PositionalRead {
  std::size_t got = 0; // bytes delivered: fewer than asked at the end of the file, 0 past it
  DosResult result;    // carry set: the read failed and delivered nothing
  int hostError = 0;   // with carry: the host's errno, for reports in the host's words
};

class FileRanges {
 public:
  static constexpr std::uint64_t kToEnd = ~std::uint64_t{0};

  virtual ~FileRanges() = default;
  // The size of the file when it was opened.
  virtual std::uint64_t Size() const = 0;
  // One read of up to n bytes at offset into buf, as the host makes it: it may deliver fewer
  // bytes than are there (a short read before a bad spot), and a failure delivers none. A device
  // failure ends the read as a general failure: no critical-error handler is asked, as the read
  // may be on any thread. May be called from any thread while the file stays open.
  virtual PositionalRead ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t n) const = 0;
};

} // namespace vant

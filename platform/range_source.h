// The bytes [begin, end) of a regular file, read front to back through its positional reads.
// Each host read lands in the caller's buffer where a reading of the whole file from its start
// would put it (at a multiple of the buffer's size, once the first is), so the kernel's copies
// stay aligned and a bad region fails the same read either way. The one reading front to back
// over FileRanges: the pieces of a large catalogue, the batch form's reading of a regular file,
// and the tests' files in memory all read through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/buffered_source.h"
#include "platform/file_ranges.h"

namespace vant {

// Where the first host read of a reading that begins at `offset` starts, with buffers of
// bufferSize bytes: at the multiple of bufferSize at or below it.
inline std::uint64_t AlignedReadStart(std::uint64_t offset, std::size_t bufferSize) {
  return offset - offset % bufferSize;
}

class RangeSource final : public BufferedSource {
 public:
  // end: FileRanges::kToEnd for the whole rest of the file. buffer: bufferSize bytes,
  // page-aligned for the kernel's copy; file and buffer outlive the source.
  RangeSource(const FileRanges& file, std::uint64_t begin, std::uint64_t end, std::uint8_t* buffer,
              std::size_t bufferSize);

  // The reads from offset on are made, and fail, where a reading from the start makes them.
  DosResult Seek(std::uint64_t offset) override;
  const FileRanges* Ranges() override { return &file_; }

  // The file offset of the next byte a read delivers.
  std::uint64_t Position() const { return bufStart_ + pos_; }
  // Whether the reads delivered the range to its end; false when the file ended before it.
  bool ReachedEnd() const { return next_ >= end_; }

 private:
  void Refill() override;

  const FileRanges& file_;
  std::uint64_t end_;
  std::uint64_t bufStart_; // the file offset of buffer_[0]
  std::uint64_t next_;     // the offset of the next host read
  bool aligned_ = false;   // the first host read since the start or a seek has been made
};

} // namespace vant

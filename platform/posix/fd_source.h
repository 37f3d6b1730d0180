// Reading host descriptors that are already open: a descriptor read front to back (the batch
// form's standard input, pipes and other files that cannot be read at offsets), and a regular
// file read at its offsets (the pieces of a large catalogue, and the batch form's reading of a
// regular file through a RangeSource, which can move to where the pieces stopped). The
// descriptors stay their owner's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/buffered_source.h"
#include "platform/file_ranges.h"

namespace vant {

// Reads the descriptor front to back with blocking reads, as cat does: a pipe or a terminal is
// waited on, a descriptor left non-blocking by another process is polled. Each host read fills
// the buffer until it is full, the data ends or a read fails, so that the scan's sweep sees whole
// host reads whatever the descriptor delivers at a time; a failure is PosixError's mapping.
class FdSource final : public BufferedSource {
 public:
  // buffer: where the host reads land (bufferSize bytes, the caller's).
  FdSource(int fd, std::uint8_t* buffer, std::size_t bufferSize);

 private:
  void Refill() override;

  int fd_;
};

// A regular file open on fd, read with pread, so that the descriptor's own offset is neither
// used nor moved and several threads may read it at once.
class FdRanges final : public FileRanges {
 public:
  // size: the file's size, from fstat.
  FdRanges(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  // The ranges of fd, where it is a regular file; null elsewhere.
  static std::unique_ptr<FdRanges> Of(int fd);

  std::uint64_t Size() const override { return size_; }
  PositionalRead ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t n) const override;

 private:
  int fd_;
  std::uint64_t size_;
};

} // namespace vant

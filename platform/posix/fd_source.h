// Byte sources over host descriptors that are already open: a descriptor read front to back (the
// batch form's standard input, pipes and small files), and the byte ranges of a regular file read
// at their offsets (the pieces of a large catalogue, and the batch form's reading of a large file,
// which can move to where the pieces stopped). The descriptors stay their owner's.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_ranges.h"

namespace vant {

// Reads the descriptor front to back with blocking reads, as cat does: a pipe or a terminal is
// waited on, a descriptor left non-blocking by another process is polled. Each host read fills
// the buffer until it is full, the data ends or a read fails, so that the scan's sweep sees whole
// host reads whatever the descriptor delivers at a time. Bytes read before a failure are
// delivered first; the failure comes with the read after them, as PosixError maps it.
class FdSource final : public ByteSource {
 public:
  // buffer: where the host reads land (bufferSize bytes, the caller's).
  FdSource(int fd, std::uint8_t* buffer, std::size_t bufferSize);

  DosResult Read(std::uint8_t* buf, std::uint16_t count, std::uint16_t& got) override;
  AheadBytes ReadAhead(std::uint16_t count) override;
  void TakeAhead(std::uint16_t count, std::size_t n) override;
  int HostError() const override { return hostError_; }
  // The bytes handed out so far, by reads and by what was taken ahead.
  std::uint64_t Delivered() const { return delivered_; }

 private:
  // Fills the buffer afresh from the descriptor.
  void HostRead();

  int fd_;
  std::uint8_t* buffer_;
  std::size_t bufferSize_;
  std::size_t size_ = 0;        // bytes in the buffer
  std::size_t pos_ = 0;         // the next of them the program reads
  std::uint64_t delivered_ = 0; // bytes handed out
  bool ended_ = false;          // a read found the end of the data
  int pendingError_ = 0;        // a read failed after the bytes in the buffer
  int hostError_ = 0;           // the failure handed out
};

// The bytes [begin, end) of a regular file, read with pread, so that the descriptor's own offset
// is neither used nor moved and several sources may read one descriptor at once. The first host
// read starts at the multiple of the buffer's size at or below begin (or below a position sought),
// as RangeSource says; later ones follow on where it ended.
class FdRangeSource final : public RangeSource {
 public:
  FdRangeSource(int fd, std::uint64_t begin, std::uint64_t end, std::uint8_t* buffer,
                std::size_t bufferSize);

  DosResult Read(std::uint8_t* buf, std::uint16_t count, std::uint16_t& got) override;
  AheadBytes ReadAhead(std::uint16_t count) override;
  void TakeAhead(std::uint16_t count, std::size_t n) override;
  DosResult Seek(std::uint64_t offset) override;
  std::unique_ptr<FileRanges> Ranges() override;
  int HostError() const override { return hostError_; }
  std::uint64_t Position() const override { return bufStart_ + pos_; }
  bool ReachedEnd() const override { return next_ >= end_; }

 private:
  // Fills the buffer afresh from the file.
  void HostRead();

  int fd_;
  std::uint64_t end_;
  std::uint8_t* buffer_;
  std::size_t bufferSize_;
  std::uint64_t bufStart_; // the file offset of buffer_[0]
  std::size_t size_ = 0;   // bytes in the buffer
  std::size_t pos_ = 0;    // the next of them the program reads
  std::uint64_t next_;     // the offset of the next host read
  bool aligned_ = false;   // the first host read since the start or a seek has been made
  bool fileEnded_ = false; // a host read found the end of the file
  int pendingError_ = 0;   // a read failed after the bytes in the buffer
  int hostError_ = 0;      // the failure handed out
};

// The ranges of a regular file open on fd.
class FdRanges final : public FileRanges {
 public:
  // size: the file's size, from fstat.
  FdRanges(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  // The ranges of fd, where it is a regular file; null elsewhere.
  static std::unique_ptr<FdRanges> Of(int fd);

  std::uint64_t Size() const override { return size_; }
  std::unique_ptr<RangeSource> Open(std::uint64_t begin, std::uint64_t end, std::uint8_t* buffer,
                                    std::size_t bufferSize) const override;

 private:
  int fd_;
  std::uint64_t size_;
};

} // namespace vant

// The disk services over one host descriptor that is already open: how the batch check feeds a
// named file, standard input or a pipe to the catalogue's counted scan, and how a piece of a large
// file is read on a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/disk.h"

namespace vant {

// The threads that pieces of a large file are read on: one per processor the process may run on,
// up to 8 (more gain nothing, as their copies out of the page cache then contend).
int PieceThreads();

// Reads the descriptor front to back with blocking reads, as cat does: a pipe or a terminal is
// waited on, a descriptor left non-blocking by another process is polled. Each host read fills
// the buffer until it is full, the data ends or a read fails, so that the scan's sweep sees
// whole host reads whatever the descriptor delivers at a time. Bytes read before a failure are
// delivered first; the failure comes with the read after them, as PosixError maps it. Names mean
// nothing here: the descriptor is handle kHandle, and the calls that look names up fail.
class FdDisk final : public PieceDisk {
 public:
  // buffer: where the host reads land, at least a few blocks; it may be shared by the disks of
  // one run that are not alive at once. closeFd: whether Close closes the descriptor.
  FdDisk(int fd, bool closeFd, std::uint8_t* buffer, std::size_t bufferSize);
  // A piece: the bytes [begin, end) of a regular file, read at their offsets (the descriptor's
  // own offset is neither used nor moved, so several such disks may read one descriptor at once),
  // as PieceDisk says. The descriptor stays open.
  FdDisk(int fd, std::uint64_t begin, std::uint64_t end, std::uint8_t* buffer,
         std::size_t bufferSize);
  ~FdDisk() override;
  FdDisk(const FdDisk&) = delete;
  FdDisk& operator=(const FdDisk&) = delete;

  int ReadError() const override { return readError_; }
  // For a piece: whether the data ended inside it (see PieceDisk).
  bool DataEndedInside() const override { return endedInside_; }

  DosVersion Version() override { return DosVersion{5, 0}; }
  std::uint8_t CurrentDrive() override { return kDriveC; }
  DosResult CurrentDirectory(std::uint8_t drive, std::string& out) override;
  DosResult OpenForRead(std::string_view name, std::uint16_t& handle) override;
  DosResult Read(std::uint16_t handle, std::uint8_t* buf, std::uint16_t count,
                 std::uint16_t& got) override;
  Ahead ReadAhead(std::uint16_t handle, std::uint16_t count) override;
  void TakeAhead(std::uint16_t handle, std::uint16_t count, std::size_t n) override;
  DosResult Close(std::uint16_t handle) override;
  DosResult FindFirst(std::string_view pattern, std::uint16_t attr, std::uint8_t* dta) override;
  CriticalErrorHandler* CriticalHandler() override { return handler_; }
  CriticalErrorHandler* SetCriticalHandler(CriticalErrorHandler* handler) override {
    CriticalErrorHandler* old = handler_;
    handler_ = handler;
    return old;
  }

 private:
  // Fills the buffer afresh from the descriptor.
  void HostRead();
  // The same for a piece.
  void HostReadAt();

  int fd_;
  bool closeFd_;
  bool open_ = true;
  std::uint8_t* buffer_;
  std::size_t bufferSize_;
  std::size_t size_ = 0;     // bytes in the buffer
  std::size_t pos_ = 0;      // the next of them the program reads
  bool ended_ = false;       // a read found the end of the data
  bool ranged_ = false;      // a piece, read at its offsets
  bool started_ = false;     // of a piece: its first host read has been made
  std::uint64_t next_ = 0;   // of a piece: the offset of the next host read
  std::uint64_t end_ = 0;    // of a piece: where it ends
  bool endedInside_ = false; // of a piece: its data ended before its end
  int pendingError_ = 0;     // a read failed after the bytes in the buffer
  int readError_ = 0;        // the failure handed out
  CriticalErrorHandler* handler_ = nullptr;
};

} // namespace vant

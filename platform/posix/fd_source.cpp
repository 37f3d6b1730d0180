#include "platform/posix/fd_source.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/posix_error.h"

namespace vant {

namespace {

// A failure that a read hands out, in the terms of the services; with no handler, a device
// failure ends the call as a general failure.
DosResult Failed(int err) {
  return PosixError(err, HostCall::kRead, nullptr);
}

} // namespace

FdSource::FdSource(int fd, std::uint8_t* buffer, std::size_t bufferSize)
    : fd_(fd), buffer_(buffer), bufferSize_(bufferSize) {}

void FdSource::HostRead() {
  size_ = 0;
  pos_ = 0;
  while (size_ < bufferSize_) {
    const ssize_t n = ::read(fd_, buffer_ + size_, bufferSize_ - size_);
    if (n > 0) {
      size_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      ended_ = true;
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Non-blocking by another's choice: wait for data as a blocking read would.
      pollfd p{fd_, POLLIN, 0};
      while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      continue;
    }
    pendingError_ = errno;
    return;
  }
}

DosResult FdSource::Read(std::uint8_t* buf, std::uint16_t count, std::uint16_t& got) {
  got = 0;
  if (pos_ >= size_) {
    if (pendingError_ != 0) {
      hostError_ = pendingError_;
      return Failed(hostError_);
    }
    if (ended_) return DosResult::Ok();
    HostRead();
    if (pos_ >= size_) {
      if (pendingError_ == 0) return DosResult::Ok();
      hostError_ = pendingError_;
      return Failed(hostError_);
    }
  }
  const std::size_t take = std::min<std::size_t>(count, size_ - pos_);
  std::memcpy(buf, buffer_ + pos_, take);
  pos_ += take;
  delivered_ += take;
  got = static_cast<std::uint16_t>(take);
  return DosResult::Ok();
}

AheadBytes FdSource::ReadAhead(std::uint16_t /*count*/) {
  // What Read would copy out of the host read already made, read for read.
  if (pos_ >= size_) return {};
  return {buffer_ + pos_, size_ - pos_};
}

void FdSource::TakeAhead(std::uint16_t /*count*/, std::size_t n) {
  const std::size_t to = std::min(size_, pos_ + n);
  delivered_ += to - pos_;
  pos_ = to;
}

FdRangeSource::FdRangeSource(int fd, std::uint64_t begin, std::uint64_t end, std::uint8_t* buffer,
                             std::size_t bufferSize)
    : fd_(fd),
      end_(end),
      buffer_(buffer),
      bufferSize_(bufferSize),
      bufStart_(begin),
      next_(begin) {}

void FdRangeSource::HostRead() {
  // The first read starts at the multiple of the buffer's size below the position, so that every
  // read lands in the buffer where a front-to-back reading of the file would put it: the
  // kernel's copy runs aligned, and a bad region fails the same read as there. Later reads go on
  // from where the last one ended, as a reading from the start does after a short read.
  std::size_t skip = 0;
  if (!aligned_) {
    aligned_ = true;
    skip = static_cast<std::size_t>(next_ % bufferSize_);
    next_ -= skip;
  }
  bufStart_ = next_;
  size_ = 0;
  while (size_ < bufferSize_ && next_ < end_) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize_ - size_, end_ - next_));
    const ssize_t n = ::pread(fd_, buffer_ + size_, want, static_cast<off_t>(next_));
    if (n > 0) {
      size_ += static_cast<std::size_t>(n);
      next_ += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) {
      fileEnded_ = true;
      break;
    }
    if (errno == EINTR) continue;
    pendingError_ = errno;
    break;
  }
  // Bytes before the position are the alignment's, not the program's.
  pos_ = std::min(skip, size_);
}

DosResult FdRangeSource::Read(std::uint8_t* buf, std::uint16_t count, std::uint16_t& got) {
  got = 0;
  if (pos_ >= size_) {
    if (pendingError_ != 0) {
      hostError_ = pendingError_;
      return Failed(hostError_);
    }
    if (fileEnded_ || next_ >= end_) return DosResult::Ok();
    HostRead();
    if (pos_ >= size_) {
      if (pendingError_ == 0) return DosResult::Ok();
      hostError_ = pendingError_;
      return Failed(hostError_);
    }
  }
  const std::size_t take = std::min<std::size_t>(count, size_ - pos_);
  std::memcpy(buf, buffer_ + pos_, take);
  pos_ += take;
  got = static_cast<std::uint16_t>(take);
  return DosResult::Ok();
}

AheadBytes FdRangeSource::ReadAhead(std::uint16_t /*count*/) {
  if (pos_ >= size_) return {};
  return {buffer_ + pos_, size_ - pos_};
}

void FdRangeSource::TakeAhead(std::uint16_t /*count*/, std::size_t n) {
  pos_ = std::min(size_, pos_ + n);
}

DosResult FdRangeSource::Seek(std::uint64_t offset) {
  bufStart_ = offset;
  next_ = offset;
  size_ = 0;
  pos_ = 0;
  aligned_ = false;
  fileEnded_ = false;
  pendingError_ = 0;
  return DosResult::Ok();
}

std::unique_ptr<FileRanges> FdRangeSource::Ranges() {
  return FdRanges::Of(fd_);
}

std::unique_ptr<FdRanges> FdRanges::Of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return std::make_unique<FdRanges>(fd, static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<RangeSource> FdRanges::Open(std::uint64_t begin, std::uint64_t end,
                                            std::uint8_t* buffer, std::size_t bufferSize) const {
  return std::make_unique<FdRangeSource>(fd_, begin, end, buffer, bufferSize);
}

} // namespace vant

#include "platform/posix/fd_disk.h"

#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/posix_error.h"

namespace vant {

namespace {

// The byte that ends a catalogue's data.
constexpr std::uint8_t kCtrlZ = 0x1A;

} // namespace

int PieceThreads() {
  constexpr int kMost = 8;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::min(CPU_COUNT(&set), kMost);
}

FdDisk::FdDisk(int fd, bool closeFd, std::uint8_t* buffer, std::size_t bufferSize)
    : fd_(fd), closeFd_(closeFd), buffer_(buffer), bufferSize_(bufferSize) {}

FdDisk::FdDisk(int fd, std::uint64_t begin, std::uint64_t end, std::uint8_t* buffer,
               std::size_t bufferSize)
    : fd_(fd),
      closeFd_(false),
      buffer_(buffer),
      bufferSize_(bufferSize),
      ranged_(true),
      next_(begin),
      end_(end) {}

FdDisk::~FdDisk() {
  if (open_ && closeFd_) ::close(fd_);
}

DosResult FdDisk::CurrentDirectory(std::uint8_t /*drive*/, std::string& out) {
  out.clear();
  return DosResult::Ok();
}

DosResult FdDisk::OpenForRead(std::string_view /*name*/, std::uint16_t& /*handle*/) {
  return DosResult::Fail(doserr::kFileNotFound);
}

DosResult FdDisk::FindFirst(std::string_view /*pattern*/, std::uint16_t /*attr*/,
                            std::uint8_t* /*dta*/) {
  return DosResult::Fail(doserr::kFileNotFound);
}

void FdDisk::HostReadAt() {
  // The first read starts at the multiple of the buffer's size below the piece, so that every
  // read lands in the buffer where a front-to-back reading of the file would put it: the
  // kernel's copy runs aligned, and a bad region fails the same read as there.
  std::size_t skip = 0;
  if (!started_) {
    started_ = true;
    skip = static_cast<std::size_t>(next_ % bufferSize_);
    next_ -= skip;
  }
  while (size_ < bufferSize_ && next_ < end_) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize_ - size_, end_ - next_));
    const ssize_t n = ::pread(fd_, buffer_ + size_, want, static_cast<off_t>(next_));
    if (n > 0) {
      const std::size_t got = static_cast<std::size_t>(n);
      // The first Ctrl-Z ends the data: what follows it is never read, so the piece stops there
      // as a check of the whole file would.
      const std::size_t from = std::max(size_, skip);
      if (size_ + got > from) {
        const void* ctrlZ = std::memchr(buffer_ + from, kCtrlZ, size_ + got - from);
        if (ctrlZ != nullptr) {
          size_ = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ctrlZ) - buffer_) + 1;
          ended_ = true;
          endedInside_ = true;
          break;
        }
      }
      size_ += got;
      next_ += got;
      continue;
    }
    if (n == 0) {
      ended_ = true;
      endedInside_ = true;
      break;
    }
    if (errno == EINTR) continue;
    pendingError_ = errno;
    break;
  }
  if (next_ >= end_) ended_ = true;
  size_ = std::max(size_, skip);
  pos_ = skip;
}

void FdDisk::HostRead() {
  size_ = 0;
  pos_ = 0;
  if (ranged_) {
    HostReadAt();
    return;
  }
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

DosResult FdDisk::Read(std::uint16_t handle, std::uint8_t* buf, std::uint16_t count,
                       std::uint16_t& got) {
  got = 0;
  if (handle != kHandle || !open_) return DosResult::Fail(doserr::kInvalidHandle);
  if (pos_ >= size_) {
    if (pendingError_ != 0) {
      readError_ = pendingError_;
      return PosixError(readError_, HostCall::kRead, handler_);
    }
    if (ended_) return DosResult::Ok();
    HostRead();
    if (pos_ >= size_) {
      if (pendingError_ == 0) return DosResult::Ok();
      readError_ = pendingError_;
      return PosixError(readError_, HostCall::kRead, handler_);
    }
  }
  const std::size_t take = std::min<std::size_t>(count, size_ - pos_);
  std::memcpy(buf, buffer_ + pos_, take);
  pos_ += take;
  got = static_cast<std::uint16_t>(take);
  return DosResult::Ok();
}

Disk::Ahead FdDisk::ReadAhead(std::uint16_t handle, std::uint16_t /*count*/) {
  // What Read would copy out of the host read already made, read for read.
  if (handle != kHandle || !open_ || pos_ >= size_) return {};
  return {buffer_ + pos_, size_ - pos_};
}

void FdDisk::TakeAhead(std::uint16_t handle, std::uint16_t /*count*/, std::size_t n) {
  if (handle == kHandle && open_) pos_ = std::min(size_, pos_ + n);
}

DosResult FdDisk::Close(std::uint16_t handle) {
  if (handle != kHandle || !open_) return DosResult::Fail(doserr::kInvalidHandle);
  open_ = false;
  if (closeFd_) ::close(fd_);
  return DosResult::Ok();
}

} // namespace vant

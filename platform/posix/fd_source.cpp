#include "platform/posix/fd_source.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_error.h"

namespace vant {

namespace {

// A failure that a read hands out, in the terms of the services; with no handler, a device
// failure ends the call as a general failure.
DosResult Failure(int err) {
  return PosixError(err, HostCall::kRead, nullptr);
}

} // namespace

FdSource::FdSource(int fd, std::uint8_t* buffer, std::size_t bufferSize)
    : BufferedSource(buffer, bufferSize), fd_(fd) {}

void FdSource::Refill() {
  size_ = 0;
  pos_ = 0;
  while (size_ < bufferSize_) {
    const ssize_t n = ::read(fd_, buffer_ + size_, bufferSize_ - size_);
    if (n > 0) {
      size_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      Ended();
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
    const int err = errno;
    Failed(Failure(err), err);
    return;
  }
}

std::unique_ptr<FdRanges> FdRanges::Of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return std::make_unique<FdRanges>(fd, static_cast<std::uint64_t>(st.st_size));
}

PositionalRead FdRanges::ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t n) const {
  while (true) {
    const ssize_t got = ::pread(fd_, buf, n, static_cast<off_t>(offset));
    if (got >= 0) return PositionalRead{static_cast<std::size_t>(got), DosResult::Ok(), 0};
    if (errno == EINTR) continue;
    const int err = errno;
    return PositionalRead{0, Failure(err), err};
  }
}

} // namespace vant

/*
 * Presents one open host descriptor as a Disk with a single handle, kHandle. HostRead fills the
 * buffer, and Read, ReadAhead and TakeAhead serve from it through the shared pos_ and size_. An
 * end or an error met while filling is noted at once but reported only when the buffered bytes are
 * used up.
 */
#include "batch/fd_disk.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/posix_error.h"

namespace vant {

FdDisk::FdDisk(int fd, bool closeFd, std::uint8_t* buffer, std::size_t bufferSize)
    : fd_(fd), closeFd_(closeFd), buffer_(buffer), bufferSize_(bufferSize) {}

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

void FdDisk::HostRead() {
  size_ = 0;
  pos_ = 0;
  // A pipe may deliver less than was asked without being at its end, so only a full buffer, a read
  // of nothing or an error stops the filling.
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
    // Kept for later because bytes read before the error are still good: after 1000 bytes and then
    // EIO, Read first hands out the 1000.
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
    // Once the end was seen no further host read is made; a terminal could deliver more after its
    // end-of-file key.
    if (ended_) return DosResult::Ok();
    HostRead();
    if (size_ == 0) {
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
  // Points into the buffer itself, so the bytes hold only until the next host read overwrites
  // them.
  return {buffer_ + pos_, size_ - pos_};
}

void FdDisk::TakeAhead(std::uint16_t handle, std::uint16_t /*count*/, std::size_t n) {
  if (handle == kHandle && open_) pos_ = std::min(size_, pos_ + n);
}

DosResult FdDisk::Close(std::uint16_t handle) {
  if (handle != kHandle || !open_) return DosResult::Fail(doserr::kInvalidHandle);
  // Cleared here so that the destructor does not close the descriptor a second time.
  open_ = false;
  if (closeFd_) ::close(fd_);
  return DosResult::Ok();
}

} // namespace vant

/*
 * Holds bytes until Flush writes them out, and keeps the first error; the destructor writes
 * nothing, so the owner must flush at the end.
 */
#include "batch/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vant {

FdOutput::FdOutput(int fd) : fd_(fd) {
  held_.reserve(2 * kPiece);
}

FdOutput::~FdOutput() = default;

void FdOutput::Flush() {
  std::size_t done = 0;
  while (done < held_.size() && error_ == 0) {
    const ssize_t n = ::write(fd_, held_.data() + done, held_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      // Taking nothing of a non-empty write would repeat for ever.
      error_ = EIO;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd_, POLLOUT, 0};
      while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
    } else if (errno != EINTR) {
      error_ = errno;
    }
  }
  // Dropped after a failure too, so a dead descriptor does not let the report pile up in memory.
  held_.clear();
}

} // namespace vant

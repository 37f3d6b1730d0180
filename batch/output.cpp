#include "batch/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vant {

FdOutput::FdOutput(int fd) : fd_(fd), buffer_(new char[kRoom]) {}

FdOutput::~FdOutput() = default;

void FdOutput::WriteAll(const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size && error_ == 0) {
    const ssize_t n = ::write(fd_, data + done, size - done);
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
}

void FdOutput::Flush() {
  WriteAll(buffer_.get(), held_);
  held_ = 0;
}

} // namespace vant

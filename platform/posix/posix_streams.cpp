#include "platform/posix/posix_streams.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/host.h"
#include "platform/posix/signals.h"

namespace vant {

PosixStreams::PosixStreams(int ttyFd) {
  // A handle is the console when it is the terminal that this session is controlled by.
  const pid_t session = ::getsid(0);
  auto isConsole = [&](int fd) {
    return ttyFd >= 0 && ::isatty(fd) != 0 && ::tcgetsid(fd) == session;
  };
  stdoutConsole_ = isConsole(1);
  stdinConsole_ = isConsole(0);
  out_.reserve(kBuffer);
}

PosixStreams::~PosixStreams() {
  Flush();
  // Said only now, when the terminal is the user's again: what could not be written is gone.
  if (failure_ != 0) {
    const std::string text = std::string("vantorellis: standard output could not be written: ") +
                             std::strerror(failure_) + "\n";
    [[maybe_unused]] const ssize_t n = ::write(2, text.data(), text.size());
  }
}

void PosixStreams::Write(const std::uint8_t* data, std::size_t size) {
  if (broken_) return;
  if (out_.empty() && size >= kBuffer) {
    // Already a whole write: sent as it is, not copied first.
    WriteAll(data, size);
    return;
  }
  out_.append(reinterpret_cast<const char*>(data), size);
  if (out_.size() >= kBuffer) Flush();
}

void PosixStreams::Flush() {
  WriteAll(reinterpret_cast<const std::uint8_t*>(out_.data()), out_.size());
  out_.clear();
}

int PosixStreams::ReadByte() {
  if (inPos_ >= inLen_) {
    ssize_t n;
    while (true) {
      n = ::read(0, in_, sizeof in_);
      if (n >= 0 || (errno != EINTR && errno != EAGAIN)) break;
      if (const int sig = PendingStopSignal(); sig != 0) throw HostStop{sig};
      // Non-blocking standard input has nothing yet: that is no end, so wait for it. The
      // flag belongs to whoever shares the handle and stays as it is.
      if (errno == EAGAIN) WaitFor(0, POLLIN);
    }
    if (n <= 0) return -1;
    inLen_ = static_cast<std::size_t>(n);
    inPos_ = 0;
  }
  return static_cast<unsigned char>(in_[inPos_++]);
}

void PosixStreams::WriteAll(const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (!broken_ && done < size) {
    const ssize_t n = ::write(1, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (PendingStopSignal() != 0) {
        // The program is asked to end: what is left is dropped, and that is no failure.
        broken_ = true;
        return;
      }
      // A non-blocking handle that is full now is waited for, not lost.
      if (errno == EAGAIN) WaitFor(1, POLLOUT);
    } else {
      // Standard output is gone or full: what cannot be written is dropped, and the check
      // goes on to its end rather than stopping half way; the end says so on standard error.
      broken_ = true;
      failure_ = n < 0 ? errno : ENOSPC;
    }
  }
}

void PosixStreams::WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  ::poll(&p, 1, -1);
}

} // namespace vant

/*
 * Gathers bytes for a descriptor and, once a piece is full, passes it to a writer thread while the
 * caller fills the second buffer. At most one piece is under way: piece_ stays set until it is
 * written, and HandOn waits for that before passing the next. If no thread can be started, the
 * caller writes. The first error is kept and stops further writing. buffer_ and held_ have no
 * lock, so one thread at a time may append or flush.
 */
#include "batch/output.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

namespace vant {

FdOutput::FdOutput(int fd)
    : fd_(fd), buffers_{std::make_unique_for_overwrite<char[]>(kRoom), nullptr} {
  buffer_ = buffers_[0].get();
}

FdOutput::~FdOutput() {
  Flush();
  if (writer_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    handed_.notify_all();
    writer_.join();
  }
}

void FdOutput::WriteAll(const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size && Error() == 0) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      // Taking nothing of a non-empty write would repeat for ever.
      error_.store(EIO);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // poll also returns on an error or hang-up, and the next write then reports it.
      pollfd p{fd_, POLLOUT, 0};
      while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
    } else if (errno != EINTR) {
      error_.store(errno);
    }
  }
}

void FdOutput::Writer() {
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    handed_.wait(lock, [this] { return stop_ || piece_ != nullptr; });
    // Stopping waits until no piece is pending, so one already handed over is still written.
    if (piece_ == nullptr) return;
    const char* piece = piece_;
    const std::size_t size = pieceSize_;
    lock.unlock();
    WriteAll(piece, size);
    lock.lock();
    piece_ = nullptr;
    written_.notify_all();
  }
}

void FdOutput::WaitForWriter(std::unique_lock<std::mutex>& lock) {
  written_.wait(lock, [this] { return piece_ == nullptr; });
}

void FdOutput::HandOn() {
  if (held_ == 0) return;
  if (noWriter_ || Error() != 0) {
    // After an error WriteAll writes nothing, and the held bytes are dropped to make room.
    WriteAll(buffer_, held_);
    held_ = 0;
    return;
  }
  if (!writer_.joinable()) {
    try {
      buffers_[1] = std::make_unique_for_overwrite<char[]>(kRoom);
      // The writer takes none of the process's signals but those its own faults raise; a
      // broken pipe still ends the process, as it ends any writer.
      sigset_t blocked;
      sigfillset(&blocked);
      for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGPIPE}) {
        sigdelset(&blocked, sig);
      }
      // A new thread inherits its creator's mask, so the signals are blocked just around the start
      // and restored on both paths.
      sigset_t before;
      ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
      try {
        writer_ = std::thread([this] { Writer(); });
      } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
      }
      ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    } catch (const std::system_error&) {
      noWriter_ = true;
    } catch (const std::bad_alloc&) {
      noWriter_ = true;
    }
    if (noWriter_) {
      WriteAll(buffer_, held_);
      held_ = 0;
      return;
    }
  }
  {
    std::unique_lock<std::mutex> lock(mu_);
    WaitForWriter(lock);
    piece_ = buffer_;
    pieceSize_ = held_;
  }
  handed_.notify_all();
  // The wait above left the other buffer idle, so it can be filled without the lock.
  buffer_ = buffer_ == buffers_[0].get() ? buffers_[1].get() : buffers_[0].get();
  held_ = 0;
}

void FdOutput::Flush() {
  if (writer_.joinable()) {
    HandOn();
    std::unique_lock<std::mutex> lock(mu_);
    WaitForWriter(lock);
    return;
  }
  WriteAll(buffer_, held_);
  held_ = 0;
}

} // namespace vant

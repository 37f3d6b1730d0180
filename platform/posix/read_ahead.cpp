/*
 * Reads a file in order on a second thread and hands the results over through a queue. Run appends
 * to done_ and Take removes from its front, with used buffers going back through spare_. mutex_
 * guards what the two threads share, and changed_ wakes either side.
 */
#include "platform/posix/read_ahead.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vant {

HostReadAhead::HostReadAhead(int fd, std::uint64_t from, std::size_t size, std::size_t depth)
    : fd_(fd), size_(size), depth_(depth), next_(from) {
  // Signals are for the program's own thread, which waits on them; the reader never takes one.
  sigset_t all;
  sigset_t old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    // A new thread inherits the mask in force here, so the blocking must come before it and the
    // restoring after.
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    finished_ = true; // no thread: every read is made by the caller
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

HostReadAhead::~HostReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void HostReadAhead::Run() {
  while (true) {
    std::vector<std::uint8_t> buf;
    std::uint64_t at = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Only untaken reads count: at depth 2, a third waits until Take removes one.
      changed_.wait(lock, [this] { return stop_ || done_.size() < depth_; });
      if (stop_) break;
      if (!spare_.empty()) {
        buf = std::move(spare_.back());
        spare_.pop_back();
      }
      at = next_;
    }
    ssize_t n = -1;
    // Stands when resize throws, so that Take reports it as a failed read.
    int err = ENOMEM;
    try {
      buf.resize(size_);
      do {
        n = ::pread(fd_, buf.data(), size_, static_cast<off_t>(at));
      } while (n < 0 && errno == EINTR);
      err = n < 0 ? errno : 0;
    } catch (...) {
      n = -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    done_.push_back(Done{std::move(buf), at, n, err});
    if (n <= 0 || static_cast<std::size_t>(n) < size_) break;
    next_ = at + static_cast<std::uint64_t>(n);
    changed_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

bool HostReadAhead::Take(std::uint64_t offset, std::vector<std::uint8_t>& buf, ssize_t& n,
                         int& err) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !done_.empty() || finished_; });
  // A read that does not match stays at the front, so other offsets keep failing until its own is
  // asked for.
  if (done_.empty() || done_.front().start != offset) return false;
  Done& d = done_.front();
  buf.swap(d.bytes);
  n = d.n;
  err = d.err;
  spare_.push_back(std::move(d.bytes));
  done_.pop_front();
  changed_.notify_all();
  return true;
}

} // namespace vant

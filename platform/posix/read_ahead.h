// The host reads of one file made ahead, in order, on a thread of their own, so that the
// kernel's copy of the next part of the file overlaps the work on this one.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vant {

class HostReadAhead {
 public:
  // Reads fd from offset `from` on, `size` bytes a read, keeping at most `depth` reads that
  // were not taken yet. The reads stop after the first that fails or comes back short.
  HostReadAhead(int fd, std::uint64_t from, std::size_t size, std::size_t depth);
  ~HostReadAhead();
  HostReadAhead(const HostReadAhead&) = delete;
  HostReadAhead& operator=(const HostReadAhead&) = delete;

  // The next read, waited for if it is under way: its bytes are swapped into buf, n is what
  // pread returned and err its errno. False, with nothing changed, when there is no next read
  // or it does not start at offset.
  bool Take(std::uint64_t offset, std::vector<std::uint8_t>& buf, ssize_t& n, int& err);

 private:
  struct Done {
    std::vector<std::uint8_t> bytes;
    std::uint64_t start;
    ssize_t n;
    int err;
  };
  void Run();

  const int fd_;
  const std::size_t size_;
  const std::size_t depth_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Done> done_;                        // made, not taken
  std::vector<std::vector<std::uint8_t>> spare_; // buffers to read into again
  std::uint64_t next_;                           // where the next read starts
  bool stop_ = false;                            // asked to stop
  bool finished_ = false;                        // no more reads will be made
  std::thread thread_;
};

} // namespace vant

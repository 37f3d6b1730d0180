// Buffered output to a host descriptor for the batch check: bytes are gathered and written in
// pieces of about 64 KiB, so a long report costs few system calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vant {

class FdOutput {
 public:
  static constexpr std::size_t kPiece = 1 << 16;

  explicit FdOutput(int fd);
  ~FdOutput();
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;

  void Append(std::string_view bytes) {
    held_.append(bytes);
    if (held_.size() >= kPiece) Flush();
  }
  // Writes everything held. A descriptor that is non-blocking is waited on until it takes the
  // bytes. After a failure nothing more is written, and Error() holds its errno.
  void Flush();
  int Error() const { return error_; }

 private:
  int fd_;
  std::string held_;
  int error_ = 0;
};

} // namespace vant

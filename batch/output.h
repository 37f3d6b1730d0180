// Buffered output to a host descriptor for the batch check: bytes are gathered and written in
// pieces of about 256 KiB, so a long report costs few system calls.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace vant {

class FdOutput {
 public:
  // What is gathered before it is written; a report line is far shorter.
  static constexpr std::size_t kPiece = std::size_t{1} << 18;

  explicit FdOutput(int fd);
  ~FdOutput();
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;

  void Append(std::string_view bytes) {
    if (bytes.size() > kRoom - held_) Flush();
    if (bytes.size() > kRoom) {
      WriteAll(bytes.data(), bytes.size());
      return;
    }
    std::memcpy(buffer_.get() + held_, bytes.data(), bytes.size());
    held_ += bytes.size();
    if (held_ >= kPiece) Flush();
  }
  // Room for n bytes (n at most kPiece) right after what is held, to be filled in place and then
  // taken with Took(n): one report line made where it is written from.
  char* Room(std::size_t n) {
    if (n > kRoom - held_) Flush();
    return buffer_.get() + held_;
  }
  void Took(std::size_t n) {
    held_ += n;
    if (held_ >= kPiece) Flush();
  }
  // Writes everything held. A descriptor that is non-blocking is waited on until it takes the
  // bytes. After a failure nothing more is written, and Error() holds its errno.
  void Flush();
  int Error() const { return error_; }

 private:
  // The buffer: a piece, and room for the bytes that take it past the piece.
  static constexpr std::size_t kRoom = 2 * kPiece;
  void WriteAll(const char* data, std::size_t size);

  int fd_;
  std::unique_ptr<char[]> buffer_; // kRoom bytes
  std::size_t held_ = 0;           // of them, gathered and not yet written
  int error_ = 0;
};

} // namespace vant

// Buffered output to a host descriptor for the batch check: bytes are gathered and written in
// pieces of about 256 KiB, so a long report costs few system calls, and once a report runs to
// more than a piece its pieces are written on a thread of their own, so that the kernel's copy of
// one piece runs while the next is made.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace vant {

class FdOutput {
 public:
  // What is gathered before it is written; a report line is far shorter.
  static constexpr std::size_t kPiece = std::size_t{1} << 18;

  explicit FdOutput(int fd);
  // Writes what is held, and waits for the writes.
  ~FdOutput();
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;

  void Append(std::string_view bytes) {
    if (bytes.size() > kRoom - held_) HandOn();
    if (bytes.size() > kRoom) {
      Flush();
      WriteAll(bytes.data(), bytes.size());
      return;
    }
    std::memcpy(buffer_ + held_, bytes.data(), bytes.size());
    held_ += bytes.size();
    if (held_ >= kPiece) HandOn();
  }
  // Room for n bytes (n at most kPiece) right after what is held, to be filled in place and then
  // taken with Took(n): one report line made where it is written from.
  char* Room(std::size_t n) {
    if (n > kRoom - held_) HandOn();
    return buffer_ + held_;
  }
  void Took(std::size_t n) {
    held_ += n;
    if (held_ >= kPiece) HandOn();
  }
  // Writes everything held and waits until it is written. A descriptor that is non-blocking is
  // waited on until it takes the bytes. After a failure nothing more is written, and Error()
  // holds its errno (a failure of a piece still being written shows once it has been).
  void Flush();
  int Error() const { return error_.load(std::memory_order_relaxed); }

 private:
  // Each buffer: a piece, and room for the bytes that take it past the piece.
  static constexpr std::size_t kRoom = 2 * kPiece;
  // Hands what is held to the writer and goes on in the other buffer.
  void HandOn();
  // Waits until the writer has written what it was handed.
  void WaitForWriter(std::unique_lock<std::mutex>& lock);
  void Writer();
  void WriteAll(const char* data, std::size_t size);

  int fd_;
  std::unique_ptr<char[]> buffers_[2]; // kRoom bytes each
  char* buffer_;                       // the one being filled
  std::size_t held_ = 0;               // of it, gathered and not yet handed on
  std::atomic<int> error_{0};
  std::thread writer_;    // started with the first piece handed on
  bool noWriter_ = false; // it could not be started: pieces are written here
  std::mutex mu_;
  std::condition_variable handed_;  // a piece is ready for the writer, or it is to stop
  std::condition_variable written_; // the writer wrote the piece it was handed
  const char* piece_ = nullptr;     // (under mu_) the piece handed to the writer, if any
  std::size_t pieceSize_ = 0;       // (under mu_) its size
  bool stop_ = false;               // (under mu_) the writer is to end
};

} // namespace vant

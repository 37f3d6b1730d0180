// A byte source whose reads are served from host reads into a buffer of the caller's: what a
// read, the bytes ahead and the taking of them mean is written here once, for a descriptor read
// front to back and for a range of a regular file alike. A derived source says only how the
// buffer is filled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_source.h"

namespace vant {

class BufferedSource : public ByteSource {
 public:
  // Reads out of the buffer, filling it afresh once every byte of it has been delivered. Bytes
  // filled before a failure are delivered first; the failure comes with the read after them.
  DosResult Read(std::uint8_t* buf, std::uint16_t count, std::uint16_t& got) override;
  // What the buffer holds from the next byte on, read for read.
  AheadBytes ReadAhead(std::uint16_t count) override;
  void TakeAhead(std::uint16_t count, std::size_t n) override;
  int HostError() const override { return hostError_; }

  // The bytes handed out so far, by reads and by what was taken ahead.
  std::uint64_t Delivered() const { return delivered_; }

 protected:
  // buffer: where the host reads land (bufferSize bytes, the caller's; it outlives the source).
  BufferedSource(std::uint8_t* buffer, std::size_t bufferSize)
      : buffer_(buffer), bufferSize_(bufferSize) {}

  // Fills the buffer afresh: sets size_ to the bytes it holds and pos_ to the first of them that
  // is the program's, and calls Ended or Failed where the filling met either. Only called once
  // every byte held was delivered, and neither has been called since the last Restart.
  virtual void Refill() = 0;
  // The data ends after what the buffer holds: no more refills.
  void Ended() { ended_ = true; }
  // A host read failed after what the buffer holds: the read after them fails with result.
  void Failed(DosResult result, int hostError) {
    pending_ = result;
    pendingHostError_ = hostError;
  }
  // Nothing held, nothing ended or pending: the reads begin afresh (after a seek).
  void Restart() {
    size_ = pos_ = 0;
    ended_ = false;
    pending_ = DosResult::Ok();
    pendingHostError_ = 0;
  }

  std::uint8_t* const buffer_;
  const std::size_t bufferSize_;
  std::size_t size_ = 0; // bytes in the buffer
  std::size_t pos_ = 0;  // the next of them the program reads

 private:
  std::uint64_t delivered_ = 0; // bytes handed out
  bool ended_ = false;          // the data ends after the bytes held
  DosResult pending_;           // a failure after the bytes held
  int pendingHostError_ = 0;    // its errno
  int hostError_ = 0;           // the failure handed out
};

} // namespace vant

/*
 * Serves reads and look-ahead from one buffer through a shared position, asking the derived source
 * for more only when it runs empty.
 */
#include "platform/buffered_source.h"

#include <algorithm>
#include <cstring>

namespace vant {

DosResult BufferedSource::Read(std::uint8_t* buf, std::uint16_t count, std::uint16_t& got) {
  got = 0;
  if (pos_ >= size_) {
    // A failure or end, once recorded, lasts until Restart, so later reads repeat it without
    // another refill.
    if (!pending_.carry && !ended_) Refill();
    if (pos_ >= size_) {
      if (!pending_.carry) return DosResult::Ok();
      hostError_ = pendingHostError_;
      return pending_;
    }
  }
  // With 3 bytes left, a read of 10 gets 3; the next one refills.
  const std::size_t take = std::min<std::size_t>(count, size_ - pos_);
  std::memcpy(buf, buffer_ + pos_, take);
  pos_ += take;
  delivered_ += take;
  got = static_cast<std::uint16_t>(take);
  return DosResult::Ok();
}

AheadBytes BufferedSource::ReadAhead(std::uint16_t /*count*/) {
  if (pos_ >= size_) return {};
  return {buffer_ + pos_, size_ - pos_};
}

void BufferedSource::TakeAhead(std::uint16_t /*count*/, std::size_t n) {
  const std::size_t to = std::min(size_, pos_ + n);
  delivered_ += to - pos_;
  pos_ = to;
}

} // namespace vant

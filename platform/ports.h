// I/O ports of the PC's timer and speaker: 42h (timer channel 2), 43h (timer mode) and 61h
// (speaker gate and data bits). Writes are how the program drives the speaker.
#pragma once

#include <cstdint>

namespace vant {

namespace port {
inline constexpr std::uint16_t kTimer2 = 0x42;
inline constexpr std::uint16_t kTimerMode = 0x43;
inline constexpr std::uint16_t kSpeaker = 0x61;
} // namespace port

class Ports {
 public:
  virtual ~Ports() = default;
  virtual std::uint8_t In(std::uint16_t port) = 0;
  virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
};

} // namespace vant

// Fuzz input made into catalogue bytes: the bytes that the reading rules give a meaning to are
// rare in random input, so 0xF0 to 0xF4 stand for CR, LF, NUL, Ctrl-Z and the comma; every other
// byte is itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vant {

inline std::string MeantBytes(const std::uint8_t* data, std::size_t size) {
  static constexpr char kMeant[] = {'\r', '\n', '\0', '\x1a', ','};
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    bytes[i] = b >= 0xF0 && b <= 0xF4 ? kMeant[b - 0xF0] : static_cast<char>(b);
  }
  return bytes;
}

} // namespace vant

#include "batch/terminal_name.h"

#include <cstdint>

namespace vant {

std::size_t Utf8Length(std::string_view name, std::size_t at) {
  const auto byte = [&](std::size_t k) {
    return at + k < name.size() ? static_cast<std::uint8_t>(name[at + k]) : std::uint8_t{0};
  };
  const auto follows = [&](std::size_t k, std::uint8_t low, std::uint8_t high) {
    return byte(k) >= low && byte(k) <= high;
  };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  // The second byte's range rules out the overlong forms, the surrogates and what lies past
  // U+10FFFF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (!follows(1, low, high)) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!follows(k, 0x80, 0xBF)) return 0;
  }
  return length;
}

namespace {

// Whether the byte at name[at] begins what a terminal would not show as itself: a control
// character, or a byte that is not part of valid UTF-8; length gets the bytes it spans, or those
// of the character that begins there.
bool ControlAt(std::string_view name, std::size_t at, std::size_t& length) {
  const auto b = static_cast<std::uint8_t>(name[at]);
  length = 1;
  if (b < 0x20 || b == 0x7F) return true;
  if (b < 0x80) return false;
  const std::size_t utf8 = Utf8Length(name, at);
  if (utf8 == 0) return true;
  length = utf8;
  // U+0080-U+009F: C2 followed by 80h-9Fh.
  return b == 0xC2 && static_cast<std::uint8_t>(name[at + 1]) <= 0x9F;
}

void AppendEscaped(std::string& out, std::uint8_t b) {
  static constexpr char kNamed[] = "abtnvfr"; // 07h to 0Dh
  out.push_back('\\');
  if (b >= 0x07 && b <= 0x0D) {
    out.push_back(kNamed[b - 0x07]);
    return;
  }
  out.push_back(static_cast<char>('0' + (b >> 6)));
  out.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
  out.push_back(static_cast<char>('0' + (b & 7)));
}

} // namespace

std::string NameForTerminal(std::string_view name) {
  std::size_t length = 0;
  std::size_t at = 0;
  while (at < name.size() && !ControlAt(name, at, length)) at += length;
  if (at == name.size()) return std::string(name);

  std::string out = "$'";
  for (at = 0; at < name.size(); at += length) {
    if (ControlAt(name, at, length)) {
      for (std::size_t k = 0; k < length; ++k) {
        AppendEscaped(out, static_cast<std::uint8_t>(name[at + k]));
      }
    } else {
      for (std::size_t k = 0; k < length; ++k) {
        const char c = name[at + k];
        if (c == '\\' || c == '\'') out.push_back('\\');
        out.push_back(c);
      }
    }
  }
  out.push_back('\'');
  return out;
}

std::string NameOnStream(std::string_view name, bool terminal) {
  return terminal ? NameForTerminal(name) : std::string(name);
}

} // namespace vant

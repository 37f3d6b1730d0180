// The message table: every text that the program's reports and prompts are made of.
#pragma once

#include <cstdint>
#include <string_view>

namespace vant {

namespace msg {
inline constexpr std::uint16_t kErrorBase = 0x1000;   // 1000h + n: the text of error n
inline constexpr std::uint16_t kUnprintable = 0x10FF; // written for a number not in the table
inline constexpr std::uint16_t kRedoFromStart = 0x8000;
inline constexpr std::uint16_t kHitAnyKey = 0x8007;
inline constexpr std::uint16_t kIn = 0x8008;
inline constexpr std::uint16_t kModule = 0x800B;
inline constexpr std::uint16_t kAtAddress = 0x800C;
inline constexpr std::uint16_t kBreak = 0x800D;
inline constexpr std::uint16_t kRequiresDos = 0x9800;
inline constexpr std::uint16_t kStartupOutOfMemory = 0x9802;
} // namespace msg

// The text of a message, found by a linear search of the table from its first entry; a number
// that the table lacks gives the text of "Unprintable error".
std::string_view MessageText(std::uint16_t number);

// For the tests: whether the table itself holds the number, which MessageText cannot tell for a
// number that falls back to "Unprintable error".
struct MessagesForTest {
  static bool Has(std::uint16_t number);
};

} // namespace vant

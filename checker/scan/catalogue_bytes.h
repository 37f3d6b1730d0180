// The bytes that the reading rules of a catalogue give a meaning to, and the size of the block
// that a catalogue is read in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vant {

inline constexpr std::uint8_t kCR = 0x0D;    // ends a line, unless it follows a LF kept as text
inline constexpr std::uint8_t kLF = 0x0A;    // goes with a CR before it, else stays in the text
inline constexpr std::uint8_t kNUL = 0x00;   // dropped wherever it stands
inline constexpr std::uint8_t kCtrlZ = 0x1A; // ends the data

// The file is read in blocks of this size, through the open file record's buffer.
inline constexpr std::size_t kReadBlock = 512;
// The bit masks of the scan cover one block, a 64-bit word each 64 bytes.
inline constexpr std::size_t kBlockWords = kReadBlock / 64;

} // namespace vant

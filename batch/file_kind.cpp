#include "batch/file_kind.h"

#include <cstring>
#include <initializer_list>

namespace vant {

namespace {

bool StartsWith(const std::uint8_t* bytes, std::size_t size,
                std::initializer_list<std::uint8_t> magic, std::size_t at = 0) {
  if (size < at + magic.size()) return false;
  return std::memcmp(bytes + at, magic.begin(), magic.size()) == 0;
}

} // namespace

FileKind KindOfFile(const std::uint8_t* bytes, std::size_t size) {
  // The UTF-32 marks first: the little-endian one begins with the UTF-16 one.
  if (StartsWith(bytes, size, {0xFF, 0xFE, 0x00, 0x00})) return FileKind::kUtf32Le;
  if (StartsWith(bytes, size, {0x00, 0x00, 0xFE, 0xFF})) return FileKind::kUtf32Be;
  if (StartsWith(bytes, size, {0xEF, 0xBB, 0xBF})) return FileKind::kUtf8Mark;
  if (StartsWith(bytes, size, {0xFF, 0xFE})) return FileKind::kUtf16Le;
  if (StartsWith(bytes, size, {0xFE, 0xFF})) return FileKind::kUtf16Be;
  if (StartsWith(bytes, size, {0x1F, 0x8B, 0x08})) return FileKind::kGzip;
  // "BZh" alone could begin a catalogue's line; the magic of the first block (the digits of pi)
  // or of the end of an empty stream (those of the square root of pi) cannot.
  if (StartsWith(bytes, size, {'B', 'Z', 'h'}) && size >= 4 && bytes[3] >= '1' && bytes[3] <= '9' &&
      (StartsWith(bytes, size, {0x31, 0x41, 0x59, 0x26, 0x53, 0x59}, 4) ||
       StartsWith(bytes, size, {0x17, 0x72, 0x45, 0x38, 0x50, 0x90}, 4))) {
    return FileKind::kBzip2;
  }
  if (StartsWith(bytes, size, {0xFD, '7', 'z', 'X', 'Z', 0x00})) return FileKind::kXz;
  if (StartsWith(bytes, size, {0x28, 0xB5, 0x2F, 0xFD})) return FileKind::kZstd;
  if (StartsWith(bytes, size, {'P', 'K', 0x03, 0x04}) ||
      StartsWith(bytes, size, {'P', 'K', 0x05, 0x06}) ||
      StartsWith(bytes, size, {'P', 'K', 0x07, 0x08})) {
    return FileKind::kZip;
  }
  return FileKind::kPlain;
}

bool TextIsNotSingleBytes(FileKind kind) {
  return kind != FileKind::kPlain && kind != FileKind::kUtf8Mark;
}

} // namespace vant

// What the first bytes of a file show it to be, where they show anything: text in an encoding
// that a byte-order mark names, or data that a compressor made, by its magic number. The old
// program reads every file as single bytes of text, whatever these say.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vant {

enum class FileKind : std::uint8_t {
  kPlain,    // nothing is shown: single bytes of text, as the old program reads them
  kUtf8Mark, // UTF-8 behind its byte-order mark, EF BB BF
  kUtf16Le,  // UTF-16, little-endian: FF FE
  kUtf16Be,  // UTF-16, big-endian: FE FF
  kUtf32Le,  // UTF-32, little-endian: FF FE 00 00
  kUtf32Be,  // UTF-32, big-endian: 00 00 FE FF
  kGzip,     // 1F 8B 08 (deflate, the only method in use)
  kBzip2,    // "BZh", the block size 1 to 9, then the magic of a block or of the stream's end
  kXz,       // FD "7zXZ" 00
  kZstd,     // 28 B5 2F FD
  kZip,      // "PK" 03 04 (a member), 05 06 (an empty archive) or 07 08 (a split one)
};

// The kind that the file's first `size` bytes show.
FileKind KindOfFile(const std::uint8_t* bytes, std::size_t size);

// Whether the old program's reading of a file of this kind says nothing about its text: it is
// compressed, or its characters take more than one byte each.
bool TextIsNotSingleBytes(FileKind kind);

} // namespace vant

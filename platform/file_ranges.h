// An open regular file whose byte ranges can be read at their offsets from several threads at
// once: how a large catalogue is checked in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/byte_source.h"

namespace vant {

// The bytes [begin, end) of the file, read front to back. Each host read lands in the caller's
// buffer where a reading of the whole file from its start would put it (at a multiple of the
// buffer's size, once the first is), so the kernel's copies stay aligned and a bad region fails
// the same read either way.
class RangeSource : public ByteSource {
 public:
  // The file offset of the next byte a read delivers.
  virtual std::uint64_t Position() const = 0;
  // Whether the reads delivered the range to its end; false when the file ended before it.
  virtual bool ReachedEnd() const = 0;
};

class FileRanges {
 public:
  static constexpr std::uint64_t kToEnd = ~std::uint64_t{0};

  virtual ~FileRanges() = default;
  // The size of the file when it was opened.
  virtual std::uint64_t Size() const = 0;
  // A source over [begin, end) (kToEnd: to the end of the file), its host reads landing in
  // buffer (bufferSize bytes, page-aligned, the caller's; it must outlive the source). May be
  // called from any thread while the file stays open.
  virtual std::unique_ptr<RangeSource> Open(std::uint64_t begin, std::uint64_t end,
                                            std::uint8_t* buffer, std::size_t bufferSize) const = 0;
};

} // namespace vant

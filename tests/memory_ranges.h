// A file held in memory, read as the host reads a regular file: at offsets from several threads
// at once (FileRanges), with a bad region that reads meet as a disk's (a short read up to it, then
// a failure), and with its bytes able to change between one read and the next, so that a test
// decides exactly what each reading of the file sees. It is read front to back as every regular
// file is, through a RangeSource.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_ranges.h"
#include "platform/range_source.h"

namespace vant {

class MemoryFile final : public FileRanges {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)), openedSize_(bytes_.size()) {}

  // Before each read (offset, n): what the file holds from then on may be changed.
  std::function<void(std::uint64_t offset, std::size_t n, std::string& bytes)> beforeRead;
  // Reads that reach this offset fail (EIO) after a short read up to it.
  std::uint64_t badFrom = ~std::uint64_t{0};

  // A copy of what the file holds now.
  std::string Bytes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return bytes_;
  }
  // As fstat gave it at the open, whatever the file holds since.
  std::uint64_t Size() const override { return openedSize_; }
  // As pread gives them: a failure (EIO) at the bad region.
  PositionalRead ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t n) const override {
    std::lock_guard<std::mutex> lock(mu_);
    if (beforeRead) beforeRead(offset, n, bytes_);
    if (offset >= badFrom) return PositionalRead{0, DosResult::Fail(doserr::kGeneralFailure), EIO};
    if (offset >= bytes_.size()) return PositionalRead{};
    std::size_t got = std::min<std::size_t>(n, bytes_.size() - offset);
    if (offset + got > badFrom) got = static_cast<std::size_t>(badFrom - offset);
    std::memcpy(buf, bytes_.data() + offset, got);
    return PositionalRead{got, DosResult::Ok(), 0};
  }

 private:
  mutable std::mutex mu_;
  mutable std::string bytes_;
  std::uint64_t openedSize_;
};

// A MemoryFile read front to back from its start, with host reads of bufferSize bytes into a
// buffer of its own, as the POSIX sources read a regular file.
class MemorySource {
 public:
  MemorySource(const MemoryFile& file, std::size_t bufferSize)
      : buffer_(bufferSize), source_(file, 0, FileRanges::kToEnd, buffer_.data(), bufferSize) {}
  RangeSource& Source() { return source_; }

 private:
  std::vector<std::uint8_t> buffer_;
  RangeSource source_;
};

} // namespace vant

// A file held in memory, read as the POSIX sources read a file: front to back from any offset,
// in ranges from several threads at once, with a bad region that reads meet as a disk's (a short
// read up to it, then a failure), and with its bytes able to change between one reading and the
// next, so that a test decides exactly what each reading of the file sees.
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

namespace vant {

class MemoryFile {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}

  // Before each range is opened (begin, end): what the file holds from then on may be changed.
  std::function<void(std::uint64_t begin, std::uint64_t end, std::string& bytes)> beforeOpen;
  // Reads that reach this offset fail (EIO) after a short read up to it.
  std::uint64_t badFrom = ~std::uint64_t{0};

  // A copy of what the file holds now.
  std::string Bytes() {
    std::lock_guard<std::mutex> lock(mu_);
    return bytes_;
  }
  // Up to n bytes at offset, as pread gives them: -1 (errno EIO) at the bad region.
  long ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    if (offset >= badFrom) return -1;
    if (offset >= bytes_.size()) return 0;
    std::size_t got = std::min<std::size_t>(n, bytes_.size() - offset);
    if (offset + got > badFrom) got = static_cast<std::size_t>(badFrom - offset);
    std::memcpy(buf, bytes_.data() + offset, got);
    return static_cast<long>(got);
  }
  void Opening(std::uint64_t begin, std::uint64_t end) {
    std::lock_guard<std::mutex> lock(mu_);
    if (beforeOpen) beforeOpen(begin, end, bytes_);
  }

 private:
  std::mutex mu_;
  std::string bytes_;
};

// The bytes [begin, end) of a MemoryFile, with host reads of bufferSize that land where a
// reading from the start would put them, as FdRangeSource reads a file.
class MemoryRangeSource final : public RangeSource {
 public:
  // buffer: where the host reads land (bufferSize bytes), as the POSIX sources take it; one of
  // its own when none is given.
  MemoryRangeSource(MemoryFile& file, std::uint64_t begin, std::uint64_t end,
                    std::size_t bufferSize, std::uint8_t* buffer = nullptr)
      : file_(file), end_(end), bufferSize_(bufferSize), bufStart_(begin), next_(begin) {
    if (buffer == nullptr) {
      owned_.resize(bufferSize);
      buffer = owned_.data();
    }
    buffer_ = buffer;
  }
  DosResult Read(std::uint8_t* buf, std::uint16_t count, std::uint16_t& got) override {
    got = 0;
    if (pos_ >= size_) {
      if (failed_) return DosResult::Fail(doserr::kGeneralFailure);
      if (ended_ || next_ >= end_) return DosResult::Ok();
      HostRead();
      if (pos_ >= size_) {
        return failed_ ? DosResult::Fail(doserr::kGeneralFailure) : DosResult::Ok();
      }
    }
    const std::size_t take = std::min<std::size_t>(count, size_ - pos_);
    std::memcpy(buf, buffer_ + pos_, take);
    pos_ += take;
    got = static_cast<std::uint16_t>(take);
    return DosResult::Ok();
  }
  AheadBytes ReadAhead(std::uint16_t) override {
    if (pos_ >= size_) return {};
    return {buffer_ + pos_, size_ - pos_};
  }
  void TakeAhead(std::uint16_t, std::size_t n) override { pos_ = std::min(size_, pos_ + n); }
  DosResult Seek(std::uint64_t offset) override {
    bufStart_ = next_ = offset;
    size_ = pos_ = 0;
    aligned_ = ended_ = failed_ = false;
    return DosResult::Ok();
  }
  int HostError() const override { return failed_ ? EIO : 0; }
  std::uint64_t Position() const override { return bufStart_ + pos_; }
  bool ReachedEnd() const override { return next_ >= end_; }
  std::unique_ptr<FileRanges> Ranges() override;

 private:
  void HostRead() {
    std::size_t skip = 0;
    if (!aligned_) {
      aligned_ = true;
      skip = static_cast<std::size_t>(next_ % bufferSize_);
      next_ -= skip;
    }
    bufStart_ = next_;
    size_ = 0;
    while (size_ < bufferSize_ && next_ < end_) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize_ - size_, end_ - next_));
      const long n = file_.ReadAt(next_, buffer_ + size_, want);
      if (n < 0) {
        failed_ = true;
        break;
      }
      if (n == 0) {
        ended_ = true;
        break;
      }
      size_ += static_cast<std::size_t>(n);
      next_ += static_cast<std::uint64_t>(n);
    }
    pos_ = std::min(skip, size_);
  }

  MemoryFile& file_;
  std::uint64_t end_;
  std::size_t bufferSize_;
  std::vector<std::uint8_t> owned_; // the buffer, when none was given
  std::uint8_t* buffer_;
  std::uint64_t bufStart_;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  std::uint64_t next_;
  bool aligned_ = false;
  bool ended_ = false;
  bool failed_ = false;
};

class MemoryRanges final : public FileRanges {
 public:
  explicit MemoryRanges(MemoryFile& file) : file_(file) {}
  std::uint64_t Size() const override { return file_.Bytes().size(); }
  std::unique_ptr<RangeSource> Open(std::uint64_t begin, std::uint64_t end, std::uint8_t* buffer,
                                    std::size_t bufferSize) const override {
    file_.Opening(begin, end);
    return std::make_unique<MemoryRangeSource>(file_, begin, end, bufferSize, buffer);
  }

 private:
  MemoryFile& file_;
};

inline std::unique_ptr<FileRanges> MemoryRangeSource::Ranges() {
  return std::make_unique<MemoryRanges>(file_);
}

} // namespace vant

#include "platform/range_source.h"

#include <algorithm>

namespace vant {

RangeSource::RangeSource(const FileRanges& file, std::uint64_t begin, std::uint64_t end,
                         std::uint8_t* buffer, std::size_t bufferSize)
    : BufferedSource(buffer, bufferSize), file_(file), end_(end), bufStart_(begin), next_(begin) {}

void RangeSource::Refill() {
  if (next_ >= end_) {
    Ended();
    return;
  }
  // The first read starts at the multiple of the buffer's size below the position; later reads
  // go on from where the last one ended, as a reading from the start does after a short read.
  std::size_t skip = 0;
  if (!aligned_) {
    aligned_ = true;
    const std::uint64_t start = AlignedReadStart(next_, bufferSize_);
    skip = static_cast<std::size_t>(next_ - start);
    next_ = start;
  }
  bufStart_ = next_;
  size_ = 0;
  while (size_ < bufferSize_ && next_ < end_) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize_ - size_, end_ - next_));
    const PositionalRead r = file_.ReadAt(next_, buffer_ + size_, want);
    if (r.result.carry) {
      Failed(r.result, r.hostError);
      break;
    }
    if (r.got == 0) {
      Ended();
      break;
    }
    size_ += r.got;
    next_ += r.got;
    // A regular file's read stops short only at its end (or before a bad spot): one that stops
    // just where the file ended when it was opened needs no read after it to say so, which on
    // many small files is one call in six. A file that grows is read on as long as each read
    // finds more than it held at the open.
    if (r.got < want && next_ == file_.Size()) {
      Ended();
      break;
    }
  }
  // Bytes before the position are the alignment's, not the program's.
  pos_ = std::min(skip, size_);
}

DosResult RangeSource::Seek(std::uint64_t offset) {
  Restart();
  bufStart_ = offset;
  next_ = offset;
  aligned_ = false;
  return DosResult::Ok();
}

} // namespace vant

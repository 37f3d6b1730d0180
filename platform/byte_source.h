// The bytes of one open file as the counted scan reads them: in order, from where the source
// stands, a read at a time. A DOS file behind a file number, a descriptor read front to back and
// a byte range of a regular file read at its offsets all serve the scan through this one
// interface, so the scan knows nothing of handles, names or threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos_result.h"

namespace vant {

class FileRanges;

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Reads up to count bytes into buf (count at most 65535); got 0 means the data has ended.
  // A refused read comes back with carry set and its error code; a device failure goes to the
  // critical-error handler behind the source while the call is in progress, as Disk::Read says.
  virtual DosResult Read(std::uint8_t* buf, std::uint16_t count, std::uint16_t& got) = 0;

  // What the next reads of `count` bytes would deliver from what the source already holds, so
  // without a chance to fail (see Disk::ReadAhead: every one of them full, but the last where the
  // data ends); valid until the next call on the source.
  virtual AheadBytes ReadAhead(std::uint16_t /*count*/) { return {}; }
  // Takes the first n bytes of what ReadAhead showed, as the reads that would have delivered
  // them.
  virtual void TakeAhead(std::uint16_t /*count*/, std::size_t /*n*/) {}

  // Moves the read position to `offset` from the start of the file. The reads from there on are
  // made, and fail, where a reading from the start would have made them. Fails with
  // kInvalidFunction where the source cannot move (a pipe, say).
  virtual DosResult Seek(std::uint64_t /*offset*/) {
    return DosResult::Fail(doserr::kInvalidFunction);
  }

  // The file's byte ranges, for reads on other threads; null where the file is not a regular
  // file that allows them. Valid while this source lives.
  virtual const FileRanges* Ranges() { return nullptr; }

  // The host's errno of the read that failed; 0 while none has. For reports in the host's words.
  virtual int HostError() const { return 0; }
};

} // namespace vant

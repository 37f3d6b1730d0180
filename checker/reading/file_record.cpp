/*
 * Refills the record's block for Fill, turning a thrown critical failure and a refused read alike
 * into a stored ReadFailure that ends the reading.
 */
#include "checker/reading/file_record.h"

#include <algorithm>
#include <cstring>

namespace vant {

bool FileRecord::ReadBlock(ReadStep step) {
  std::uint16_t got = 0;
  DosResult r;
  try {
    r = source->Read(buffer.data(), static_cast<std::uint16_t>(kBlock), got);
  } catch (const CriticalFailure& critical) {
    ReadFailure f;
    f.kind = ReadFailure::Kind::kDevice;
    f.step = step;
    f.device = critical.kind;
    f.hostError = source->HostError();
    Fail(f);
    return false;
  }
  if (r.carry) {
    ReadFailure f;
    f.kind = ReadFailure::Kind::kRefused;
    f.step = step;
    f.error = r.error;
    f.hostError = source->HostError();
    Fail(f);
    return false;
  }
  bytesInBuffer = got;
  readPos = 0;
  if (got == 0) {
    // Later Fill calls then return false without asking the source again, and no failure is
    // recorded.
    dataMayFollow = false;
    return false;
  }
  if (headOpen && head.size < FileHead::kBytes) {
    // With 10 head bytes held and 512 delivered, 6 are copied.
    const std::size_t n = std::min<std::size_t>(got, FileHead::kBytes - head.size);
    std::memcpy(head.bytes.data() + head.size, buffer.data(), n);
    head.size += n;
  }
  return true;
}

} // namespace vant

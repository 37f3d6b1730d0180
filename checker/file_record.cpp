/*
 * Refills the record's one-block buffer once its bytes are used up, and turns refused reads and
 * device failures into the program's errors, so that a caller meets a waiting byte, the end of the
 * data or a raised error.
 */
#include "checker/file_record.h"

#include <algorithm>
#include <cstring>

namespace vant {

int DeviceFailureError(const CriticalFailure& failure) {
  switch (failure.kind) {
    case CriticalKind::kSharingViolation:
      return err::kPermissionDenied;
    case CriticalKind::kDriveNotReady:
      return err::kDiskNotReady;
    case CriticalKind::kUnknownMedium:
      return err::kDiskMediaError;
    case CriticalKind::kUnitNotFound:
      return err::kDeviceUnavailable;
    case CriticalKind::kGeneralFailure:
      break;
  }
  return err::kDeviceIoError;
}

bool FileRecord::Fill(const Site& site) {
  // Asked before the buffer is looked at, so that bytes still unread behind a Ctrl-Z stay
  // undelivered.
  if (!dataMayFollow) return false;
  if (readPos < bytesInBuffer) return true;
  std::uint16_t got = 0;
  DosResult r;
  try {
    r = source->Read(buffer.data(), static_cast<std::uint16_t>(kBlock), got);
  } catch (const CriticalFailure& failure) {
    Raise(DeviceFailureError(failure), site);
  }
  if (r.carry) {
    if (r.error == doserr::kSharingViolation || r.error == doserr::kLockViolation) {
      Raise(err::kPermissionDenied, site);
    }
    Raise(err::kPathFileAccessError, site);
  }
  bytesInBuffer = got;
  readPos = 0;
  if (got == 0) {
    dataMayFollow = false;
    return false;
  }
  // Short reads add up: with 10 bytes held and 512 delivered, 6 more are copied, which fills the
  // 16.
  if (headOpen && head.size < FileHead::kBytes) {
    const std::size_t n = std::min<std::size_t>(got, FileHead::kBytes - head.size);
    std::memcpy(head.bytes.data() + head.size, buffer.data(), n);
    head.size += n;
  }
  return true;
}

} // namespace vant

/*
 * Maps the ways a read can fail to the program's error numbers, without any state. A device
 * failure inside a failed read goes through the same switch as one passed directly, so both give
 * the same number.
 */
#include "checker/read_errors.h"

#include "console/failure.h"

namespace vant {

int DeviceFailureError(CriticalKind kind) {
  switch (kind) {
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

int ErrorOfFailedRead(const ReadFailure& failure) {
  if (failure.kind == ReadFailure::Kind::kDevice) return DeviceFailureError(failure.device);
  if (failure.error == doserr::kSharingViolation || failure.error == doserr::kLockViolation) {
    return err::kPermissionDenied;
  }
  return err::kPathFileAccessError;
}

// Whatever is not kTooLong comes out as lack of string space, so a data end must not be passed
// here.
int ErrorOfUnreadableLine(RunEnd why) {
  return why == RunEnd::kTooLong ? err::kIllegalFunctionCall : err::kOutOfStringSpace;
}

} // namespace vant

/*
 * Maps an errno to a DOS result in two stages. DeviceFailure picks out the device errors, which go
 * to the critical-error handler; the rest fall to a plain table, where the kind of host call
 * settles the values that are ambiguous.
 */
#include "platform/posix/posix_error.h"

#include <cerrno>
#include <optional>

namespace vant {

namespace {

// The kind of device failure that err is, if it is one.
std::optional<CriticalKind> DeviceFailure(int err) {
  switch (err) {
    case ENOMEDIUM:
      return CriticalKind::kDriveNotReady;
    case EMEDIUMTYPE:
      return CriticalKind::kUnknownMedium;
    case ENXIO:
    case ENODEV:
      return CriticalKind::kUnitNotFound;
    case EIO:
      return CriticalKind::kGeneralFailure;
    default:
      return std::nullopt;
  }
}

} // namespace

DosResult PosixError(int err, HostCall call, CriticalErrorHandler* handler) {
  if (const auto kind = DeviceFailure(err)) {
    if (handler != nullptr) handler->OnCriticalError(*kind);
    // An ignored or failed critical error ends the call as a general failure.
    return DosResult::Fail(doserr::kGeneralFailure);
  }
  switch (err) {
    case ENOENT:
      // During the folder walk a missing name means the path is gone; for an open or a read it
      // means the file itself.
      return DosResult::Fail(call == HostCall::kLookup ? doserr::kPathNotFound
                                                       : doserr::kFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosResult::Fail(doserr::kPathNotFound);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return DosResult::Fail(doserr::kAccessDenied);
    case EMFILE:
    case ENFILE:
      return DosResult::Fail(doserr::kTooManyOpenFiles);
    case EAGAIN:
    case ETXTBSY:
      // EAGAIN gives a lock violation on a read, but a sharing violation on an open.
      return DosResult::Fail(call == HostCall::kRead ? doserr::kLockViolation
                                                     : doserr::kSharingViolation);
    default:
      return DosResult::Fail(doserr::kAccessDenied);
  }
}

} // namespace vant

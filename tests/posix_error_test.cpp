// The one errno table of the disks over the host: each errno, for each kind of host call, and
// the critical-error handler that device failures go to.
#include "platform/posix/posix_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace vant {
namespace {

// Answers kFail each time and keeps the kinds in the order they came, so the test can check both
// how often the handler was called and with what.
class RecordingHandler final : public CriticalErrorHandler {
 public:
  CriticalAnswer OnCriticalError(CriticalKind kind) override {
    kinds.push_back(kind);
    return CriticalAnswer::kFail;
  }
  std::vector<CriticalKind> kinds;
};

// One row of the table: an errno and the code expected for each of three host calls. The name
// serves only the failure messages.
struct ErrnoCase {
  const char* name;
  int err;
  std::uint16_t lookup; // the code for HostCall::kLookup
  std::uint16_t open;   // for HostCall::kOpen
  std::uint16_t read;   // for HostCall::kRead
  // Empty means the handler must not be called at all; a value means exactly one call with that
  // kind, whichever host call failed.
  std::optional<CriticalKind> critical;
};

TEST(PosixError, EachErrnoForEachCall) {
  using namespace doserr;
  // The host call matters in just three rows: ENOENT is path not found for a lookup but file not
  // found for open and read, while EAGAIN and ETXTBSY change from a sharing to a lock violation
  // for a read. The last five rows share kGeneralFailure, so only the handler learns which device
  // failure it was.
  const ErrnoCase cases[] = {
      {"ENOENT", ENOENT, kPathNotFound, kFileNotFound, kFileNotFound, std::nullopt},
      {"ENOTDIR", ENOTDIR, kPathNotFound, kPathNotFound, kPathNotFound, std::nullopt},
      {"ENAMETOOLONG", ENAMETOOLONG, kPathNotFound, kPathNotFound, kPathNotFound, std::nullopt},
      {"ELOOP", ELOOP, kPathNotFound, kPathNotFound, kPathNotFound, std::nullopt},
      {"EACCES", EACCES, kAccessDenied, kAccessDenied, kAccessDenied, std::nullopt},
      {"EPERM", EPERM, kAccessDenied, kAccessDenied, kAccessDenied, std::nullopt},
      {"EROFS", EROFS, kAccessDenied, kAccessDenied, kAccessDenied, std::nullopt},
      {"EISDIR", EISDIR, kAccessDenied, kAccessDenied, kAccessDenied, std::nullopt},
      {"EMFILE", EMFILE, kTooManyOpenFiles, kTooManyOpenFiles, kTooManyOpenFiles, std::nullopt},
      {"ENFILE", ENFILE, kTooManyOpenFiles, kTooManyOpenFiles, kTooManyOpenFiles, std::nullopt},
      {"EAGAIN", EAGAIN, kSharingViolation, kSharingViolation, kLockViolation, std::nullopt},
      {"ETXTBSY", ETXTBSY, kSharingViolation, kSharingViolation, kLockViolation, std::nullopt},
      {"EINVAL (no closer code)", EINVAL, kAccessDenied, kAccessDenied, kAccessDenied,
       std::nullopt},
      {"ENOMEDIUM", ENOMEDIUM, kGeneralFailure, kGeneralFailure, kGeneralFailure,
       CriticalKind::kDriveNotReady},
      {"EMEDIUMTYPE", EMEDIUMTYPE, kGeneralFailure, kGeneralFailure, kGeneralFailure,
       CriticalKind::kUnknownMedium},
      {"ENXIO", ENXIO, kGeneralFailure, kGeneralFailure, kGeneralFailure,
       CriticalKind::kUnitNotFound},
      {"ENODEV", ENODEV, kGeneralFailure, kGeneralFailure, kGeneralFailure,
       CriticalKind::kUnitNotFound},
      {"EIO", EIO, kGeneralFailure, kGeneralFailure, kGeneralFailure,
       CriticalKind::kGeneralFailure},
  };
  for (const ErrnoCase& c : cases) {
    const std::pair<HostCall, std::uint16_t> calls[] = {
        {HostCall::kLookup, c.lookup}, {HostCall::kOpen, c.open}, {HostCall::kRead, c.read}};
    for (const auto& [call, code] : calls) {
      // A new handler for each call, so the count of one below is per call and not a running
      // total.
      RecordingHandler handler;
      const DosResult r = PosixError(c.err, call, &handler);
      EXPECT_TRUE(r.carry) << c.name;
      EXPECT_EQ(code, r.error) << c.name << " call " << static_cast<int>(call);
      if (c.critical) {
        // An ASSERT, because kinds[0] is read next and an empty vector must end the test first.
        ASSERT_EQ(1u, handler.kinds.size()) << c.name;
        EXPECT_EQ(*c.critical, handler.kinds[0]) << c.name;
      } else {
        EXPECT_TRUE(handler.kinds.empty()) << c.name;
      }
      // Without a handler, the same result.
      const DosResult bare = PosixError(c.err, call, nullptr);
      EXPECT_TRUE(bare.carry) << c.name;
      EXPECT_EQ(code, bare.error) << c.name;
    }
  }
}

} // namespace
} // namespace vant

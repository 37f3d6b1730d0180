/*
 * Looks a name up by asking the disk for a first match while a handler of its own is in force.
 * FileExists installs that handler, sends its requests through DosCall and puts the former handler
 * back on every way out. On a device error the handler only sets a flag, which DosCall turns into
 * an exception and FileExists into the answer 0.
 */
#include "support/file_exists.h"

#include <cstring>

namespace vant {

namespace {

constexpr std::uint8_t kSetTransferAddress = 0x1A;
constexpr std::uint8_t kFindFirst = 0x4E;
// Read-only, hidden, system and archive: ordinary files only, never a directory or the label.
constexpr std::uint16_t kOrdinaryFiles = 0x0027;

} // namespace

CriticalAnswer ExistenceTest::Trap::OnCriticalError(CriticalKind /*kind*/) {
  owner_.criticalErrorFlag_ = 1;
  return CriticalAnswer::kIgnore;
}

void ExistenceTest::InstallCriticalErrorTrap(std::uint32_t resumePoint) {
  resumePoint_ = resumePoint;
  // The former handler has to be read before it is replaced, or it could not be restored.
  savedVector_ = disk_.CriticalHandler();
  disk_.SetCriticalHandler(&trap_);
  criticalErrorFlag_ = 0;
}

void ExistenceTest::RemoveCriticalErrorTrap() {
  disk_.SetCriticalHandler(savedVector_);
}

DosResult ExistenceTest::DosCall(const DosRequest& request) {
  DosResult result;
  switch (request.function) {
    case kSetTransferAddress:
      transferAddress_ = request.dta;
      break;
    case kFindFirst:
      result = disk_.FindFirst(reinterpret_cast<const char*>(request.name), request.attr,
                               transferAddress_);
      break;
    default:
      result = DosResult::Fail(doserr::kInvalidFunction);
      break;
  }
  // The throw waits until the disk call has returned, so it does not unwind through the disk's own
  // code.
  if (criticalErrorFlag_ != 0) {
    criticalErrorFlag_ = 0;
    throw Abandon{resumePoint_};
  }
  return result;
}

// With at most 64 bytes the closing zero still fits the 65-byte buffer, at index 64 at the latest;
// a refused name makes FileExists answer 0 without a search.
bool ExistenceTest::CopyAsciizName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  std::memcpy(nameBuffer_.data(), name.data(), name.size());
  nameBuffer_[name.size()] = 0;
  return true;
}

std::int16_t ExistenceTest::FileExists(std::string_view name) {
  const std::uint32_t resumePoint = nextResumePoint_++;
  std::int16_t result = 0;
  InstallCriticalErrorTrap(resumePoint);
  try {
    DosCall(DosRequest{kSetTransferAddress, nullptr, 0, findBuffer_.data()});
    if (CopyAsciizName(name)) {
      const DosResult found =
          DosCall(DosRequest{kFindFirst, nameBuffer_.data(), kOrdinaryFiles, nullptr});
      if (!found.carry) result = -1;
    }
  } catch (const Abandon& abandoned) {
    // A token from another installation is not this call's to handle, so it is passed on.
    if (abandoned.resumePoint != resumePoint) {
      RemoveCriticalErrorTrap();
      throw;
    }
    result = 0;
  } catch (...) {
    // Whatever leaves the test, the handler from before it is back in force.
    RemoveCriticalErrorTrap();
    throw;
  }
  RemoveCriticalErrorTrap();
  return result;
}

} // namespace vant

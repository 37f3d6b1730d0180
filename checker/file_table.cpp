/*
 * Binds file numbers to open disk handles and reads lines through each file's record. An open
 * checks the number, prepares the name and asks the disk, and only then fills the number's slot.
 * Later reads find the record through that slot, and closing empties it. Refusals and device
 * failures are raised as program errors at the site the caller passed.
 */
#include "checker/file_table.h"

#include <new>
#include <variant>

#include "checker/file_naming.h"
#include "checker/read_errors.h"
#include "checker/reading/reference_reading.h"

namespace vant {

FileTable::FileTable(Disk& disk) : disk_(disk) {}

FileTable::~FileTable() {
  CloseAll();
}

bool FileTable::IsOpen(std::int16_t number) const {
  // The range test must come first: a negative number cast to an unsigned index would land far
  // outside the table.
  return number >= 1 && number <= 255 && files_[static_cast<std::size_t>(number)] != nullptr;
}

void FileTable::OpenForReading(std::string_view name, std::int16_t number, const Site& site) {
  if (number < 1 || number > 255) Raise(err::kBadFileNameOrNumber, site);
  if (IsOpen(number)) Raise(err::kFileAlreadyOpen, site);
  std::uint16_t handle = 0;
  DosResult r;
  try {
    auto prepared = PrepareFileName(name, disk_);
    if (const auto* refusal = std::get_if<NameRefusal>(&prepared)) Raise(refusal->error, site);
    r = disk_.OpenForRead(std::get<PreparedName>(prepared).spelling, handle);
  } catch (const CriticalFailure& failure) {
    Raise(DeviceFailureError(failure.kind), site);
  }
  if (r.carry) {
    switch (r.error) {
      case doserr::kPathNotFound:
        Raise(err::kPathNotFound, site);
      case doserr::kAccessDenied:
        Raise(err::kPathFileAccessError, site);
      case doserr::kSharingViolation:
      case doserr::kLockViolation:
        Raise(err::kPermissionDenied, site);
      default:
        Raise(err::kFileNotFound, site);
    }
  }
  // Nothing owns the handle until the table holds the file, so a failed allocation has to close it
  // before raising. The nothrow form keeps that path here, as a null pointer instead of an
  // exception.
  std::unique_ptr<OpenFile> file(new (std::nothrow) OpenFile(disk_, handle));
  if (!file) {
    disk_.Close(handle);
    Raise(err::kOutOfMemory, site);
  }
  files_[static_cast<std::size_t>(number)] = std::move(file);
}

FileTable::OpenFile& FileTable::Get(std::int16_t number, const Site& site) {
  if (number < 1 || number > 255) Raise(err::kBadFileNameOrNumber, site);
  OpenFile* file = files_[static_cast<std::size_t>(number)].get();
  if (file == nullptr) Raise(err::kBadFileNameOrNumber, site);
  return *file;
}

FileRecord& FileTable::Record(std::int16_t number, const Site& site) {
  return Get(number, site).record;
}

std::int16_t FileTable::AtEndOfFile(std::int16_t number, const Site& site) {
  FileRecord& rec = Record(number, site);
  // True can also mean that the read failed, so the failure is looked at before -1 is answered.
  if (!ReferenceAtEnd(rec)) return 0;
  if (rec.failure.Failed()) Raise(ErrorOfFailedRead(rec.failure), site);
  return -1;
}

void FileTable::ReadLine(std::int16_t number, Str& target, const Site& site) {
  FileRecord& rec = Record(number, site);
  // The line is built in a buffer that circulates with the target's, so no line allocates.
  switch (ReferenceReadLine(rec, scratch_, target.Space().Free())) {
    case LineOutcome::kRead:
      // This is the one outcome that changes target; the others raise, and its old value stays.
      target.TakeRead(scratch_);
      return;
    case LineOutcome::kPastEnd:
      Raise(err::kInputPastEndOfFile, site);
    case LineOutcome::kTooLong:
      Raise(ErrorOfUnreadableLine(RunEnd::kTooLong), site);
    case LineOutcome::kNoRoom:
      Raise(ErrorOfUnreadableLine(RunEnd::kNoRoom), site);
    case LineOutcome::kFailed:
      Raise(ErrorOfFailedRead(rec.failure), site);
  }
}

void FileTable::CloseAll() {
  for (auto& file : files_) {
    if (file) {
      // The handle number lives in the file's source, so it is used before the reset destroys it.
      // The emptied slot lets the destructor run after an earlier CloseAll without closing a
      // handle twice.
      disk_.Close(file->source.Handle());
      file.reset();
    }
  }
}

} // namespace vant

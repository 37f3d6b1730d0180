#include "checker/file_table.h"

#include <new>
#include <variant>

#include "checker/file_naming.h"
#include "checker/scan/scan_masks.h"

namespace vant {

FileTable::FileTable(Disk& disk) : disk_(disk) {}

FileTable::~FileTable() {
  CloseAll();
}

bool FileTable::IsOpen(std::int16_t number) const {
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
    Raise(DeviceFailureError(failure), site);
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
  if (!rec.Fill(site)) return -1;
  if (rec.buffer[rec.readPos] == kCtrlZ) {
    rec.dataMayFollow = false;
    return -1;
  }
  return 0;
}

void FileTable::ReadLine(std::int16_t number, Str& target, const Site& site) {
  FileRecord& rec = Record(number, site);
  if (AtEndOfFile(number, site) == -1) Raise(err::kInputPastEndOfFile, site);

  StringSpace& space = target.Space();
  // The line is built in a buffer that circulates with the target's, so no line allocates.
  std::string& line = scratch_;
  line.clear();
  bool lastKeptWasLF = false;
  // Room is looked at whenever the line grows, so a line that is too long fails in the block
  // where it became too long.
  auto checkRoom = [&](std::size_t length) {
    if (!LineFits(length, space.Free())) RaiseLineCannotBeRead(WhyLineDoesNotFit(length), site);
  };

  bool ended = false;
  while (!ended) {
    if (!rec.Fill(site)) break;
    const std::uint8_t* buf = rec.buffer.data();
    std::size_t pos = rec.readPos;
    const std::size_t end = rec.bytesInBuffer;
    // Copy the plain run up to the next byte with a meaning of its own.
    const std::size_t run = pos + FindLineSpecial(buf + pos, end - pos);
    if (run > pos) {
      line.append(reinterpret_cast<const char*>(buf + pos), run - pos);
      lastKeptWasLF = false;
      pos = run;
      checkRoom(line.size());
    }
    rec.readPos = pos;
    if (pos >= end) continue;
    const std::uint8_t b = buf[pos];
    if (b == kNUL) {
      // NULs are dropped wherever they stand; a run of them goes at once.
      rec.readPos = pos + SkipNuls(buf + pos, end - pos);
      continue;
    }
    if (b == kCtrlZ) {
      rec.dataMayFollow = false;
      break;
    }
    if (b == kLF) {
      line.push_back(static_cast<char>(kLF));
      lastKeptWasLF = true;
      ++rec.readPos;
      checkRoom(line.size());
      continue;
    }
    // A CR.
    ++rec.readPos;
    if (lastKeptWasLF) {
      line.push_back(static_cast<char>(kCR));
      lastKeptWasLF = false;
      checkRoom(line.size());
      continue;
    }
    ended = true;
    if (rec.Fill(site)) TakeLineEndFollower(rec, rec.readPos);
  }
  checkRoom(line.size());
  space.Release(target.Size());
  space.TryClaim(line.size());
  target.RawBytes().swap(line);
}

void FileTable::CloseAll() {
  for (auto& file : files_) {
    if (file) {
      disk_.Close(file->source.Handle());
      file.reset();
    }
  }
}

} // namespace vant

#include "checker/file_table.h"

#include <new>

#include "checker/line_scan_masks.h"
#include "checker/piece_feed.h"

namespace vant {

FileTable::~FileTable() {
  CloseAll();
}

bool FileTable::IsOpen(std::int16_t number) const {
  return number >= 1 && number <= 255 && files_[static_cast<std::size_t>(number)] != nullptr;
}

int FileTable::MapCritical(const CriticalFailure& failure) const {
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
    Raise(MapCritical(failure), site);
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
  std::unique_ptr<Record> rec(new (std::nothrow) Record);
  if (!rec) {
    disk_.Close(handle);
    Raise(err::kOutOfMemory, site);
  }
  rec->handle = handle;
  files_[static_cast<std::size_t>(number)] = std::move(rec);
}

void FileTable::BindOpenHandle(std::uint16_t handle, std::int16_t number, const Site& site) {
  if (number < 1 || number > 255) Raise(err::kBadFileNameOrNumber, site);
  if (IsOpen(number)) Raise(err::kFileAlreadyOpen, site);
  std::unique_ptr<Record> rec(new (std::nothrow) Record);
  if (!rec) Raise(err::kOutOfMemory, site);
  rec->handle = handle;
  files_[static_cast<std::size_t>(number)] = std::move(rec);
}

FileTable::Record& FileTable::Get(std::int16_t number, const Site& site) {
  if (number < 1 || number > 255) Raise(err::kBadFileNameOrNumber, site);
  Record* rec = files_[static_cast<std::size_t>(number)].get();
  if (rec == nullptr) Raise(err::kBadFileNameOrNumber, site);
  return *rec;
}

bool FileTable::Fill(Record& rec, const Site& site) {
  if (!rec.dataMayFollow) return false;
  if (rec.readPos < rec.bytesInBuffer) return true;
  std::uint16_t got = 0;
  DosResult r;
  try {
    r = disk_.Read(rec.handle, rec.buffer.data(), static_cast<std::uint16_t>(kBlock), got);
  } catch (const CriticalFailure& failure) {
    Raise(MapCritical(failure), site);
  }
  if (r.carry) {
    if (r.error == doserr::kSharingViolation || r.error == doserr::kLockViolation) {
      Raise(err::kPermissionDenied, site);
    }
    Raise(err::kPathFileAccessError, site);
  }
  rec.bytesInBuffer = got;
  rec.readPos = 0;
  if (got == 0) {
    rec.dataMayFollow = false;
    return false;
  }
  return true;
}

std::int16_t FileTable::AtEndOfFile(std::int16_t number, const Site& site) {
  Record& rec = Get(number, site);
  if (!Fill(rec, site)) return -1;
  if (rec.buffer[rec.readPos] == kCtrlZ) {
    rec.dataMayFollow = false;
    return -1;
  }
  return 0;
}

void FileTable::ReadLine(std::int16_t number, Str& target, const Site& site) {
  Record& rec = Get(number, site);
  if (AtEndOfFile(number, site) == -1) Raise(err::kInputPastEndOfFile, site);

  StringSpace& space = target.Space();
  // The line is built in a buffer that circulates with the target's, so no line allocates.
  std::string& line = scratch_;
  line.clear();
  bool lastKeptWasLF = false;
  // Room is looked at whenever the line grows, so a line that is too long fails in the block
  // where it became too long.
  auto checkRoom = [&](std::size_t length) {
    if (!LineFits(length, space.Free())) RaiseLineTooLong(length, site);
  };

  bool ended = false;
  while (!ended) {
    if (!Fill(rec, site)) break;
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
    if (Fill(rec, site)) TakeLineEndFollower(rec, rec.readPos);
  }
  checkRoom(line.size());
  space.Release(target.Size());
  space.TryClaim(line.size());
  target.RawBytes().swap(line);
}

bool FileTable::FeedStarted(std::int16_t number, const Str& target, int usual) {
  if (!IsOpen(number)) return false;
  // Decided once, at the file's first call.
  Record& rec = *files_[static_cast<std::size_t>(number)];
  if (rec.piecesTried) return false;
  rec.piecesTried = true;
  if (usual != kPieceUsual) return false;
  // The pieces' lines are too long only from kMaxStringLength on, as here only while the string
  // space holds room for any line beside any line before it.
  if (target.Space().Free() + target.Size() < 3 * kMaxStringLength) return false;
  // Only a file that nothing has been read from: the pieces begin at its start.
  if (rec.bytesInBuffer != 0 || rec.readPos != 0 || !rec.dataMayFollow) return false;
  if (scan_.active && scan_.number == number) return false;
  try {
    feed_ = PieceFeed::Start(disk_, rec.handle, pieces_);
  } catch (const std::bad_alloc&) {
    // Without the memory for pieces the file is read as it always was.
    feed_.reset();
  }
  feedNumber_ = number;
  return feed_ != nullptr;
}

FileTable::LineRun FileTable::FedLines(std::int16_t number, const Str& target, LineCount* unusual,
                                       int max, const Site& site) {
  if (feedNumber_ != number) return LineRun{};
  PieceFeed::Resume resume;
  const LineRun run = feed_->Next(unusual, max, resume);
  if (run.lines > 0) return run;
  feed_.reset();
  if (!resume.afterLines) return LineRun{};
  // The scan reads on from the first piece not taken, as it would have come there from the
  // start: at a line's start, the last line taken being the line before.
  Record& rec = Get(number, site);
  if (disk_.Seek(rec.handle, resume.offset).carry) Raise(err::kDeviceIoError, site);
  rec.bytesInBuffer = 0;
  rec.readPos = 0;
  rec.dataMayFollow = true;
  scan_ = ScanState{};
  scan_.active = true;
  scan_.number = number;
  scan_.targetSize = target.Size();
  scan_.text = std::move(resume.lastLine);
  scan_.lineSize = scan_.text.size();
  return LineRun{};
}

void FileTable::CloseAll() {
  // The pieces' threads read the files: they stop first.
  feed_.reset();
  for (auto& rec : files_) {
    if (rec) {
      disk_.Close(rec->handle);
      rec.reset();
    }
  }
}

} // namespace vant

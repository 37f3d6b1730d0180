#include "checker/catalog_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/scan.h"

namespace vant {

namespace {

constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kLF = 0x0A;
constexpr std::uint8_t kNUL = 0x00;
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::size_t kPathLimit = 129;
constexpr std::size_t kCurrentDirLimit = 63;

bool RefusedInName(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '*':
    case '?':
    case '"':
    case '+':
    case ',':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
    case ':':
      return true;
    default:
      return false;
  }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// One part of a path, folded and cut to 8.3; false when the part is refused.
bool FoldPart(std::string_view part, std::string& out) {
  out.clear();
  if (part == "." || part == "..") {
    out.assign(part);
    return true;
  }
  if (part.empty() || part.front() == '.') return false;
  std::string folded(part);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  std::size_t dot = folded.find('.');
  std::string base;
  std::string ext;
  if (dot == std::string::npos) {
    base = folded.substr(0, 8);
    if (folded.size() > 8) ext = folded.substr(8);
  } else if (dot > 8) {
    // The 9th character starts the extension, as if a dot stood before it, so the dot that
    // follows is a second dot.
    return false;
  } else {
    base = folded.substr(0, dot);
    ext = folded.substr(dot + 1);
    if (ext.find('.') != std::string::npos) return false;
  }
  if (ext.size() > 3) ext.resize(3);
  out = base;
  if (!ext.empty()) {
    out.push_back('.');
    out += ext;
  }
  return true;
}

} // namespace

std::variant<NameRefusal, PreparedName> PrepareFileName(std::string_view typed, Disk& disk) {
  std::uint8_t drive = disk.CurrentDrive(); // 0 = A:
  std::string_view rest = typed;
  bool driveGiven = false;
  if (typed.size() >= 2 && typed[1] == ':') {
    const char letter = typed[0];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) {
      return NameRefusal{err::kBadFileName};
    }
    drive = static_cast<std::uint8_t>((letter | 0x20) - 'a');
    rest = typed.substr(2);
    driveGiven = true;
  }
  for (char c : rest) {
    if (RefusedInName(static_cast<unsigned char>(c))) return NameRefusal{err::kBadFileName};
  }
  const bool absolute = !rest.empty() && IsSeparator(rest.front());

  std::string currentDir;
  std::size_t depth = 0;
  if (!absolute) {
    const DosResult r = disk.CurrentDirectory(static_cast<std::uint8_t>(drive + 1), currentDir);
    if (r.carry) return NameRefusal{err::kDeviceUnavailable};
    if (!currentDir.empty()) {
      depth = 1 + static_cast<std::size_t>(
                      std::count_if(currentDir.begin(), currentDir.end(), IsSeparator));
    }
  }

  // Fold the typed parts and follow their "." and ".." to see that none climbs above the root.
  std::vector<std::string> parts;
  std::size_t i = absolute ? 1 : 0;
  std::string folded;
  std::size_t level = depth;
  while (true) {
    std::size_t j = i;
    while (j < rest.size() && !IsSeparator(rest[j])) ++j;
    const std::string_view part = rest.substr(i, j - i);
    if (!FoldPart(part, folded)) return NameRefusal{err::kBadFileName};
    if (folded == "..") {
      if (level == 0) return NameRefusal{err::kBadFileName};
      --level;
    } else if (folded != ".") {
      ++level;
    }
    parts.push_back(folded);
    if (j >= rest.size()) break;
    i = j + 1;
  }

  PreparedName out;
  const char driveLetter = static_cast<char>('A' + drive);
  std::string joined;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k != 0) joined.push_back('\\');
    joined += parts[k];
  }
  out.fullPath = std::string(1, driveLetter) + ":\\";
  if (!absolute && !currentDir.empty()) {
    out.fullPath += currentDir.substr(0, std::min(currentDir.size(), kCurrentDirLimit));
    out.fullPath.push_back('\\');
  }
  out.fullPath += joined;
  if (out.fullPath.size() > kPathLimit) return NameRefusal{err::kBadFileName};

  if (driveGiven || absolute) out.diskName = std::string(1, driveLetter) + ":";
  if (absolute) out.diskName.push_back('\\');
  out.diskName += joined;
  return out;
}

FileTable::FileTable(Disk& disk) : disk_(disk) {}

FileTable::~FileTable() { CloseAll(); }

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
    r = disk_.OpenForRead(std::get<PreparedName>(prepared).diskName, handle);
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
  std::size_t checkedUpTo = 0; // line length at which room was last checked
  // The line is assembled in pieces of at most 255 bytes; each join holds the joined text, the
  // piece and the result at once, so a line of L bytes needs room for 2L beside the old value.
  auto checkRoom = [&](std::size_t length) {
    if (length >= kMaxStringLength) Raise(err::kIllegalFunctionCall, site);
    if (2 * length > space.Free()) Raise(err::kOutOfStringSpace, site);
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
      if (line.size() >= checkedUpTo + 255 || line.size() >= kMaxStringLength) {
        checkRoom(line.size());
        checkedUpTo = line.size();
      }
    }
    rec.readPos = pos;
    if (pos >= end) continue;
    const std::uint8_t b = buf[pos];
    if (b == kNUL) {
      // NULs are dropped wherever they stand; a run of them goes at once.
      std::size_t skip = pos + 1;
      while (skip < end && buf[skip] == kNUL) ++skip;
      rec.readPos = skip;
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
      if (line.size() >= kMaxStringLength) checkRoom(line.size());
      continue;
    }
    // A CR.
    ++rec.readPos;
    if (lastKeptWasLF) {
      line.push_back(static_cast<char>(kCR));
      lastKeptWasLF = false;
      if (line.size() >= kMaxStringLength) checkRoom(line.size());
      continue;
    }
    ended = true;
    if (Fill(rec, site)) {
      const std::uint8_t next = rec.buffer[rec.readPos];
      if (next == kLF) {
        ++rec.readPos;
      } else if (next == kCtrlZ) {
        rec.dataMayFollow = false;
      }
    }
  }
  checkRoom(line.size());
  space.Release(target.Size());
  space.TryClaim(line.size());
  target.RawBytes().swap(line);
}

void FileTable::CloseAll() {
  for (auto& rec : files_) {
    if (rec) {
      disk_.Close(rec->handle);
      rec.reset();
    }
  }
}

} // namespace vant

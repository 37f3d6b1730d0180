#include "platform/posix/posix_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "platform/dos_name.h"

namespace vant {

std::string FcbPattern(std::string_view part) {
  std::string fcb(11, ' ');
  const std::string folded = FoldLetters(part);
  std::size_t i = 0;
  auto fill = [&](std::size_t start, std::size_t width, char stop) {
    std::size_t k = 0;
    while (i < folded.size() && folded[i] != stop && k < width) {
      if (folded[i] == '*') {
        while (k < width) fcb[start + k++] = '?';
        break;
      }
      fcb[start + k++] = folded[i++];
    }
    // Skip what does not fit the field, up to the separator.
    while (i < folded.size() && folded[i] != stop) ++i;
  };
  fill(0, 8, '.');
  if (i < folded.size() && folded[i] == '.') {
    ++i;
    fill(8, 3, '\0');
  }
  return fcb;
}

bool FcbMatches(std::string_view pattern11, std::string_view name) {
  const std::string fcb = FcbPattern(name);
  for (std::size_t k = 0; k < 11; ++k) {
    if (pattern11[k] != '?' && pattern11[k] != fcb[k]) return false;
  }
  return true;
}

// Host reads land on a page boundary, as their file offsets do: the kernel's copy from the page
// cache into a buffer that starts 16 bytes into a page (where a plain allocation of this size
// starts) was measured a fifth slower.
template <class T>
struct PageAligned {
  using value_type = T;
  static constexpr std::align_val_t kAlign{4096};
  PageAligned() = default;
  template <class U>
  explicit PageAligned(const PageAligned<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlign)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, kAlign); }
  bool operator==(const PageAligned&) const { return true; }
};

struct PosixDisk::OpenFile {
  int fd = -1;                // the host descriptor
  std::uint64_t position = 0; // the offset of the next byte the program reads
  std::vector<std::uint8_t, PageAligned<std::uint8_t>> cache; // one host read
  std::uint64_t cacheStart = 0;                               // file offset of cache[0]
  bool blockReads = false; // after a host read error: exact reads from there on
};

PosixDisk::PosixDisk(std::string root) : root_(std::move(root)) {
  if (root_.empty() || root_.back() != '/') root_.push_back('/');
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) != nullptr) cwd_ = buf;
  if (cwd_.empty() || cwd_.back() != '/') cwd_.push_back('/');
  if (cwd_.compare(0, root_.size(), root_) != 0) cwd_ = root_;
  names_ = NameResolver(root_, cwd_);
}

PosixDisk::PosixDisk(std::string root, std::string cwd)
    : root_(std::move(root)), cwd_(std::move(cwd)) {
  if (root_.empty() || root_.back() != '/') root_.push_back('/');
  if (cwd_.empty() || cwd_.back() != '/') cwd_.push_back('/');
  if (cwd_.compare(0, root_.size(), root_) != 0) cwd_ = root_;
  names_ = NameResolver(root_, cwd_);
}

PosixDisk::~PosixDisk() {
  for (auto& [handle, file] : files_) ::close(file->fd);
}

std::optional<DosResult> PosixDisk::DeviceFailure(int err) {
  CriticalKind kind;
  switch (err) {
    case ENOMEDIUM:
      kind = CriticalKind::kDriveNotReady;
      break;
    case EMEDIUMTYPE:
      kind = CriticalKind::kUnknownMedium;
      break;
    case ENXIO:
    case ENODEV:
      kind = CriticalKind::kUnitNotFound;
      break;
    case EIO:
      kind = CriticalKind::kGeneralFailure;
      break;
    default:
      return std::nullopt;
  }
  if (handler_ != nullptr) handler_->OnCriticalError(kind);
  // An ignored or failed critical error ends the call as a general failure.
  return DosResult::Fail(doserr::kGeneralFailure);
}

DosResult PosixDisk::FromErrno(int err, bool lastPart, bool reading) {
  if (auto device = DeviceFailure(err)) return *device;
  switch (err) {
    case ENOENT:
      return DosResult::Fail(lastPart ? doserr::kFileNotFound : doserr::kPathNotFound);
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
      return DosResult::Fail(reading ? doserr::kLockViolation : doserr::kSharingViolation);
    default:
      return DosResult::Fail(doserr::kAccessDenied);
  }
}

DosResult PosixDisk::CurrentDirectory(std::uint8_t drive, std::string& out) {
  if (drive != 0 && drive != 3) return DosResult::Fail(doserr::kInvalidDrive);
  std::string rel = cwd_.substr(root_.size());
  while (!rel.empty() && rel.back() == '/') rel.pop_back();
  std::replace(rel.begin(), rel.end(), '/', '\\');
  out = rel;
  return DosResult::Ok();
}

DosResult PosixDisk::FromLookup(LookupEnd end, int err) {
  switch (end) {
    case LookupEnd::kFound:
      return DosResult::Ok();
    case LookupEnd::kNoDrive:
    case LookupEnd::kNoFolder:
      return DosResult::Fail(doserr::kPathNotFound);
    case LookupEnd::kNoEntry:
      return DosResult::Fail(doserr::kFileNotFound);
    case LookupEnd::kWrongKind:
      // A directory, FIFO, device or socket is never opened as a file.
      return DosResult::Fail(doserr::kAccessDenied);
    case LookupEnd::kHostError:
      break;
  }
  return FromErrno(err, false, false);
}

DosResult PosixDisk::OpenForRead(std::string_view name, std::uint16_t& handle) {
  std::string dir;
  std::string last;
  int err = 0;
  LookupEnd end = names_.Folders(name, dir, last, err);
  if (end != LookupEnd::kFound) return FromLookup(end, err);
  if (last.empty() || last == "." || last == "..") return DosResult::Fail(doserr::kAccessDenied);
  // Opening a FIFO or a device can itself act, so only a regular file is ever looked at.
  HostEntry entry;
  end = NameResolver::Entry(dir, last, NameResolver::FoldsTo(last), EntryKind::kFile, entry, err);
  if (end != LookupEnd::kFound) return FromLookup(end, err);
  const std::string path = JoinHostPath(dir, entry.name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int openErr = errno;
    // A folder of the path that went away since the look-up is a missing path, as it would
    // have been had it gone before.
    struct stat dst {};
    if ((openErr == ENOENT || openErr == ENOTDIR) &&
        (::stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode))) {
      return DosResult::Fail(doserr::kPathNotFound);
    }
    return FromErrno(openErr, true, false);
  }
  // The entry may have changed between the look-up and the open.
  struct stat fst {};
  if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
    ::close(fd);
    return DosResult::Fail(doserr::kAccessDenied);
  }
  // Standard output appended to this very file would be read back as it grows, without end:
  // refused, as access is refused.
  struct stat out {};
  if (::fstat(1, &out) == 0 && out.st_dev == fst.st_dev && out.st_ino == fst.st_ino) {
    ::close(fd);
    return DosResult::Fail(doserr::kAccessDenied);
  }
  if (files_.size() >= 250) {
    ::close(fd);
    return DosResult::Fail(doserr::kTooManyOpenFiles);
  }
  while (files_.count(nextHandle_) != 0) ++nextHandle_;
  auto file = std::make_unique<OpenFile>();
  file->fd = fd;
  handle = nextHandle_++;
  files_[handle] = std::move(file);
  return DosResult::Ok();
}

DosResult PosixDisk::Read(std::uint16_t handle, std::uint8_t* buf, std::uint16_t count,
                          std::uint16_t& got) {
  got = 0;
  auto it = files_.find(handle);
  if (it == files_.end()) return DosResult::Fail(doserr::kInvalidHandle);
  OpenFile& f = *it->second;
  if (!f.blockReads) {
    const bool inCache = f.position >= f.cacheStart && f.position < f.cacheStart + f.cache.size();
    if (!inCache) {
      f.cache.resize(kHostRead);
      ssize_t n;
      do {
        n = ::pread(f.fd, f.cache.data(), kHostRead, static_cast<off_t>(f.position));
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        // Fall back to reads of exactly the size asked for, so that the read that fails is
        // the same one that would have failed without the large host reads.
        f.cache.clear();
        f.blockReads = true;
      } else {
        f.cache.resize(static_cast<std::size_t>(n));
        f.cacheStart = f.position;
      }
    }
    if (!f.blockReads) {
      const std::size_t offset = static_cast<std::size_t>(f.position - f.cacheStart);
      const std::size_t take = std::min<std::size_t>(count, f.cache.size() - offset);
      if (take > 0) std::memcpy(buf, f.cache.data() + offset, take);
      // A short host read is the end of what the file held then; a later read looks again.
      if (take == 0) f.cache.clear();
      f.position += take;
      got = static_cast<std::uint16_t>(take);
      return DosResult::Ok();
    }
  }
  ssize_t n;
  do {
    n = ::pread(f.fd, buf, count, static_cast<off_t>(f.position));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return FromErrno(errno, true, true);
  f.position += static_cast<std::uint64_t>(n);
  got = static_cast<std::uint16_t>(n);
  return DosResult::Ok();
}

Disk::Ahead PosixDisk::ReadAhead(std::uint16_t handle, std::uint16_t /*count*/) {
  auto it = files_.find(handle);
  if (it == files_.end()) return {};
  const OpenFile& f = *it->second;
  // What Read would copy out of the host read it already made, read for read.
  if (f.blockReads || f.position < f.cacheStart || f.position >= f.cacheStart + f.cache.size()) {
    return {};
  }
  const auto offset = static_cast<std::size_t>(f.position - f.cacheStart);
  return {f.cache.data() + offset, f.cache.size() - offset};
}

void PosixDisk::TakeAhead(std::uint16_t handle, std::uint16_t /*count*/, std::size_t n) {
  auto it = files_.find(handle);
  if (it != files_.end()) it->second->position += n;
}

DosResult PosixDisk::Close(std::uint16_t handle) {
  auto it = files_.find(handle);
  if (it == files_.end()) return DosResult::Fail(doserr::kInvalidHandle);
  ::close(it->second->fd);
  files_.erase(it);
  return DosResult::Ok();
}

DosResult PosixDisk::FindFirst(std::string_view pattern, std::uint16_t attr, std::uint8_t* dta) {
  std::string dir;
  std::string last;
  int err = 0;
  LookupEnd end = names_.Folders(pattern, dir, last, err);
  if (end != LookupEnd::kFound) return FromLookup(end, err);
  if (last.empty()) return DosResult::Fail(doserr::kFileNotFound);
  const std::string fcb = FcbPattern(last);
  const EntryKind kind = (attr & 0x10) != 0 ? EntryKind::kFileOrFolder : EntryKind::kFile;
  HostEntry found;
  end = NameResolver::Entry(
      dir, last, [&](std::string_view form) { return FcbMatches(fcb, form); }, kind, found, err);
  if (end == LookupEnd::kWrongKind) return DosResult::Fail(doserr::kFileNotFound);
  if (end != LookupEnd::kFound) return FromLookup(end, err);
  const std::string& foundDos = found.dosName;
  const struct stat& foundSt = found.st;
  // The record as the find function leaves it: attribute at 21, size at 26, name at 30.
  std::memset(dta, 0, 43);
  dta[21] = S_ISDIR(foundSt.st_mode) ? 0x10 : ((foundSt.st_mode & 0222) == 0 ? 0x01 : 0x20);
  const auto size = static_cast<std::uint32_t>(std::min<off_t>(foundSt.st_size, 0xFFFFFFFF));
  std::memcpy(dta + 26, &size, 4);
  std::memcpy(dta + 30, foundDos.data(), std::min<std::size_t>(foundDos.size(), 12));
  return DosResult::Ok();
}

} // namespace vant

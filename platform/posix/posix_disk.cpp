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

#include "platform/find_pattern.h"
#include "platform/posix/fd_source.h"
#include "platform/posix/posix_error.h"
#include "platform/range_source.h"

namespace vant {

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
  // After a seek: the next host read starts at the multiple of its size below the position, as
  // a reading from the start puts it; the reads after it go on from where it ended.
  bool alignNextHostRead = false;
  // After a seek: exact reads end at multiples of 512, as a reading from the start makes them.
  bool alignExactReads = false;
};

namespace {

// The host's working directory; empty when it cannot be had.
std::string WorkingDirectory() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

} // namespace

PosixDisk::PosixDisk(std::string root) : PosixDisk(std::move(root), WorkingDirectory()) {}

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

DosResult PosixDisk::CurrentDirectory(std::uint8_t drive, std::string& out) {
  // Here drives count from 1, and 0 is the current drive.
  if (drive != 0 && drive != kDriveC + 1) return DosResult::Fail(doserr::kInvalidDrive);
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
  return PosixError(err, HostCall::kLookup, handler_);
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
    return PosixError(openErr, HostCall::kOpen, handler_);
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
  if (files_.size() >= kMaxOpenFiles) {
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
      // A short host read ends where the data ended or where the next read fails, so the next
      // host read starts where it ended: back at the multiple below, it would only get the same
      // short count again, which is not the end of the data.
      std::uint64_t from =
          f.alignNextHostRead ? AlignedReadStart(f.position, kHostRead) : f.position;
      f.alignNextHostRead = false;
      while (true) {
        f.cache.resize(kHostRead);
        ssize_t n;
        do {
          n = ::pread(f.fd, f.cache.data(), kHostRead, static_cast<off_t>(from));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
          // Fall back to reads of exactly the size asked for, so that the read that fails is
          // the same one that would have failed without the large host reads.
          f.cache.clear();
          f.blockReads = true;
          break;
        }
        f.cache.resize(static_cast<std::size_t>(n));
        f.cacheStart = from;
        // Short of the position (after a seek): on from where it ended, as a reading from the
        // start would go on.
        if (n == 0 || f.position < from + static_cast<std::uint64_t>(n)) break;
        from += static_cast<std::uint64_t>(n);
      }
    }
    if (!f.blockReads) {
      const std::size_t offset = static_cast<std::size_t>(f.position - f.cacheStart);
      const std::size_t take =
          offset < f.cache.size() ? std::min<std::size_t>(count, f.cache.size() - offset) : 0;
      if (take > 0) std::memcpy(buf, f.cache.data() + offset, take);
      // A short host read is the end of what the file held then; a later read looks again.
      if (take == 0) f.cache.clear();
      f.position += take;
      got = static_cast<std::uint16_t>(take);
      return DosResult::Ok();
    }
  }
  if (f.alignExactReads) {
    const auto toBoundary = static_cast<std::uint16_t>(512 - f.position % 512);
    count = std::min(count, toBoundary);
  }
  ssize_t n;
  do {
    n = ::pread(f.fd, buf, count, static_cast<off_t>(f.position));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return PosixError(errno, HostCall::kRead, handler_);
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

DosResult PosixDisk::Seek(std::uint16_t handle, std::uint64_t offset) {
  auto it = files_.find(handle);
  if (it == files_.end()) return DosResult::Fail(doserr::kInvalidHandle);
  OpenFile& f = *it->second;
  f.position = offset;
  f.cache.clear();
  f.cacheStart = 0;
  f.blockReads = false;
  f.alignNextHostRead = true;
  f.alignExactReads = true;
  return DosResult::Ok();
}

std::unique_ptr<FileRanges> PosixDisk::Ranges(std::uint16_t handle) {
  auto it = files_.find(handle);
  if (it == files_.end()) return nullptr;
  return FdRanges::Of(it->second->fd);
}

DosResult PosixDisk::FindFirst(std::string_view pattern, std::uint16_t attr, std::uint8_t* dta) {
  std::string dir;
  std::string last;
  int err = 0;
  LookupEnd end = names_.Folders(pattern, dir, last, err);
  if (end != LookupEnd::kFound) return FromLookup(end, err);
  if (last.empty()) return DosResult::Fail(doserr::kFileNotFound);
  const std::string fcb = FcbPattern(last);
  const EntryKind kind =
      (attr & fileattr::kDirectory) != 0 ? EntryKind::kFileOrFolder : EntryKind::kFile;
  HostEntry found;
  end = NameResolver::Entry(
      dir, last, [&](std::string_view form) { return FcbMatches(fcb, form); }, kind, found, err);
  if (end == LookupEnd::kWrongKind) return DosResult::Fail(doserr::kFileNotFound);
  if (end != LookupEnd::kFound) return FromLookup(end, err);
  const std::string& foundDos = found.dosName;
  const struct stat& foundSt = found.st;
  // The record as the find function leaves it.
  std::memset(dta, 0, findrec::kSize);
  dta[findrec::kAttribute] = S_ISDIR(foundSt.st_mode)        ? fileattr::kDirectory
                             : (foundSt.st_mode & 0222) == 0 ? fileattr::kReadOnly
                                                             : fileattr::kArchive;
  const auto size = static_cast<std::uint32_t>(std::min<off_t>(foundSt.st_size, 0xFFFFFFFF));
  std::memcpy(dta + findrec::kFileSize, &size, sizeof size);
  std::copy_n(foundDos.data(), std::min<std::size_t>(foundDos.size(), 12), dta + findrec::kName);
  return DosResult::Ok();
}

} // namespace vant

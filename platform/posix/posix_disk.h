// The disk services on a POSIX file system: one drive, C:, rooted at a host directory, with
// DOS names resolved onto host names one directory at a time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/posix/name_resolver.h"

namespace vant {

class PosixDisk final : public Disk {
 public:
  // root: the host directory that C:\ stands for ("/" for the real program). The current
  // directory is the host's working directory, which must lie under root.
  explicit PosixDisk(std::string root = "/");
  // The same with the current directory given (a host path under root).
  PosixDisk(std::string root, std::string cwd);
  ~PosixDisk() override;

  DosVersion Version() override { return DosVersion{5, 0}; }
  std::uint8_t CurrentDrive() override { return kDriveC; }
  DosResult CurrentDirectory(std::uint8_t drive, std::string& out) override;
  DosResult OpenForRead(std::string_view name, std::uint16_t& handle) override;
  DosResult Read(std::uint16_t handle, std::uint8_t* buf, std::uint16_t count,
                 std::uint16_t& got) override;
  Ahead ReadAhead(std::uint16_t handle, std::uint16_t count) override;
  void TakeAhead(std::uint16_t handle, std::uint16_t count, std::size_t n) override;
  DosResult Close(std::uint16_t handle) override;
  DosResult Seek(std::uint16_t handle, std::uint64_t offset) override;
  std::unique_ptr<FileRanges> Ranges(std::uint16_t handle) override;

  DosResult FindFirst(std::string_view pattern, std::uint16_t attr, std::uint8_t* dta) override;
  CriticalErrorHandler* CriticalHandler() override { return handler_; }
  CriticalErrorHandler* SetCriticalHandler(CriticalErrorHandler* handler) override {
    CriticalErrorHandler* old = handler_;
    handler_ = handler;
    return old;
  }

  // The most files open at once; one more open fails with too many open files.
  static constexpr std::size_t kMaxOpenFiles = 250;
  // Host reads serve the 512-byte reads from a buffer of this size.
  static constexpr std::size_t kHostRead = 1 << 18;

 private:
  struct OpenFile;

  // The result of a look-up that did not find its entry (or Ok when it did).
  DosResult FromLookup(LookupEnd end, int err);

  std::string root_;                                         // host directory of C:\ (ends in /)
  std::string cwd_;                                          // host current directory (ends in /)
  NameResolver names_{"/", "/"};                             // DOS names onto host entries
  std::map<std::uint16_t, std::unique_ptr<OpenFile>> files_; // by handle
  std::uint16_t nextHandle_ = 5;                             // 0 to 4 are the standard handles
  CriticalErrorHandler* handler_ = nullptr;                  // the critical-error vector
};

} // namespace vant

// The look-up of DOS names on the host file system, shared by find-first and the open so that
// both come to the same host entry: one directory at a time, and among the host entries whose
// names fold alike, the one spelled exactly as the part comes first, then the smallest in byte
// order. Folder parts stand only for directories; the last part stands for what the caller asks.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vant {

// Whether a host name (UTF-8) is a valid 8.3 name of the DOS world; its code-page-437 form,
// capitals folded, when it is.
std::optional<std::string> DosFormOfHostName(std::string_view hostName);

// What a part may stand for, after following links.
enum class EntryKind : std::uint8_t {
  kFolder,       // a directory
  kFile,         // a regular file
  kFileOrFolder, // either
};

// How a look-up ended.
enum class LookupEnd : std::uint8_t {
  kFound,     // an entry was found
  kNoDrive,   // the name starts with a drive other than C:
  kNoFolder,  // a folder part matched no directory
  kNoEntry,   // the last part matched nothing
  kWrongKind, // the last part matched only entries of another kind
  kHostError, // a host call failed; err holds its errno
};

// A host directory entry that a part stands for.
struct HostEntry {
  std::string name;    // its host name (UTF-8)
  std::string dosName; // its DOS form, capitals
  struct stat st {};   // its status, links followed
};

class NameResolver {
 public:
  // root: the host directory that C:\ stands for; cwd: the host current directory under it.
  // Both end in "/".
  NameResolver(std::string root, std::string cwd) : root_(std::move(root)), cwd_(std::move(cwd)) {}

  // Follows the folder parts of a DOS name (drive, "\" or "/" separators, ".", "..") from the
  // root or the current directory. On kFound, dir is the host directory that holds the last
  // part (it ends in "/"), and last is that part as it stands in the name. A ".." never climbs
  // above the root; "." and empty parts stay where they are.
  LookupEnd Folders(std::string_view name, std::string& dir, std::string& last, int& err) const;

  // The entry in the host directory dir that a part stands for: among the entries with valid
  // 8.3 names whose DOS form `accepts` takes and that are of `kind`, the one spelled exactly as
  // `spelling` (code page 437), else the one with the smallest name in byte order. An entry
  // that vanishes while it is looked at is passed over. kHostError when the directory cannot be
  // read. When nothing fits: kWrongKind when some entry matched but is of another kind, else
  // kHostError when an entry that matched could not be looked at, else kNoEntry.
  static LookupEnd Entry(const std::string& dir, std::string_view spelling,
                         const std::function<bool(std::string_view dosForm)>& accepts,
                         EntryKind kind, HostEntry& out, int& err);

  // For Entry: takes exactly the DOS form of part with its letters folded (a part without
  // wildcards).
  static std::function<bool(std::string_view)> FoldsTo(std::string_view part);

 private:
  std::string root_; // host directory of C:\ (ends in /)
  std::string cwd_;  // host current directory (ends in /)
};

// dir joined with a name in it.
std::string JoinHostPath(const std::string& dir, const std::string& name);

} // namespace vant

/*
 * Turns a DOS path into a host directory and then into one entry of it. Folders walks the name
 * part by part, calling Entry for each named folder, and hands back the last part unresolved, so
 * that the caller can pass it to Entry with its own filter and kind. Entry matches on
 * code-page-437 forms with letters folded, then settles ties by the host's own spelling. The err
 * parameter is set only together with kHostError.
 */
#include "platform/posix/name_resolver.h"

#include <dirent.h>

#include <cerrno>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_name.h"

namespace vant {

namespace {

bool IsKind(const struct stat& st, EntryKind kind) {
  switch (kind) {
    case EntryKind::kFolder:
      return S_ISDIR(st.st_mode);
    case EntryKind::kFile:
      return S_ISREG(st.st_mode);
    case EntryKind::kFileOrFolder:
      return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
  }
  return false;
}

// Works on the text alone and stops at root. With root "/srv/c/", the folder "/srv/c/GAMES/" is
// cut to "/srv/c", which is shorter than root, so root itself comes back with its trailing slash.
std::string Parent(const std::string& dir, const std::string& root) {
  if (dir.size() <= root.size()) return root;
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  const std::size_t slash = d.find_last_of('/');
  std::string parent = slash == 0 ? "/" : d.substr(0, slash);
  if (parent.size() < root.size()) return root;
  if (parent.back() != '/') parent.push_back('/');
  return parent;
}

} // namespace

std::optional<std::string> DosFormOfHostName(std::string_view hostName) {
  auto bytes = Cp437FromUtf8(hostName);
  if (!bytes || !IsValid83Name(*bytes)) return std::nullopt;
  return FoldLetters(*bytes);
}

std::string JoinHostPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::function<bool(std::string_view)> NameResolver::FoldsTo(std::string_view part) {
  return [wanted = FoldLetters(part)](std::string_view form) { return form == wanted; };
}

LookupEnd NameResolver::Entry(const std::string& dir, std::string_view spelling,
                              const std::function<bool(std::string_view)>& accepts, EntryKind kind,
                              HostEntry& out, int& err) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    err = errno;
    return LookupEnd::kHostError;
  }
  // The whole directory is read first, so that every entry that folds alike is weighed.
  struct Candidate {
    std::string name;
    std::string dosName;
  };
  std::vector<Candidate> candidates;
  // readdir returns null both at the end and on failure, so errno must be zero before each call;
  // the loop body may leave it set.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (auto form = DosFormOfHostName(name); form && accepts(*form)) {
      candidates.push_back({std::move(name), std::move(*form)});
    }
    errno = 0;
  }
  // Saved before closedir, which may change errno.
  const int readErr = errno;
  ::closedir(d);
  if (readErr != 0) {
    err = readErr;
    return LookupEnd::kHostError;
  }
  const std::string exact = Utf8FromCp437(spelling);
  const Candidate* best = nullptr;
  struct stat bestSt {};
  int statErr = 0;
  bool otherKind = false;
  for (const Candidate& c : candidates) {
    const bool isExact = c.name == exact;
    if (best != nullptr && best->name == exact) break;
    // Only a name that could still win costs a stat. With Foo.txt and foo.txt present, FOO.TXT
    // takes Foo.txt, since F sorts before f, while foo.txt takes its exact match.
    if (best != nullptr && !isExact && !(c.name < best->name)) continue;
    struct stat st {};
    if (::stat(JoinHostPath(dir, c.name).c_str(), &st) != 0) {
      // A dangling link, or an entry gone since the directory was read, stands for nothing.
      if (errno != ENOENT && statErr == 0) statErr = errno;
      continue;
    }
    if (!IsKind(st, kind)) {
      otherKind = true;
      continue;
    }
    best = &c;
    bestSt = st;
  }
  if (best == nullptr) {
    if (otherKind) return LookupEnd::kWrongKind;
    if (statErr != 0) {
      err = statErr;
      return LookupEnd::kHostError;
    }
    return LookupEnd::kNoEntry;
  }
  out.name = best->name;
  out.dosName = best->dosName;
  out.st = bestSt;
  return LookupEnd::kFound;
}

LookupEnd NameResolver::Folders(std::string_view name, std::string& dir, std::string& last,
                                int& err) const {
  std::string_view rest = name;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (FoldLetter(rest[0]) != 'C') return LookupEnd::kNoDrive;
    rest.remove_prefix(2);
  }
  // A drive without a separator stays relative: C:GAMES\X starts at cwd_, but C:\GAMES\X starts at
  // root_.
  if (!rest.empty() && IsPathSeparator(rest.front())) {
    dir = root_;
    rest.remove_prefix(1);
  } else {
    dir = cwd_;
  }
  while (true) {
    std::size_t sep = 0;
    while (sep < rest.size() && !IsPathSeparator(rest[sep])) ++sep;
    const std::string_view part = rest.substr(0, sep);
    if (sep >= rest.size()) {
      // A name that ends in a separator gives an empty last, and a final "." or ".." is returned
      // as it stands, so callers must handle these themselves.
      last.assign(part);
      return LookupEnd::kFound;
    }
    rest.remove_prefix(sep + 1);
    if (part == "." || part.empty()) continue;
    if (part == "..") {
      dir = Parent(dir, root_);
      continue;
    }
    HostEntry folder;
    const LookupEnd end = Entry(dir, part, FoldsTo(part), EntryKind::kFolder, folder, err);
    // A file standing where a folder is needed counts as a missing folder.
    if (end == LookupEnd::kNoEntry || end == LookupEnd::kWrongKind) return LookupEnd::kNoFolder;
    if (end != LookupEnd::kFound) return end;
    dir = JoinHostPath(dir, folder.name) + "/";
  }
}

} // namespace vant

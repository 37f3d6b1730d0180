/*
 * Turns a typed file name into the name handed to the disk and the full path measured against the
 * length limit, or into the error that refuses it. PrepareFileName settles the drive, asks the
 * disk for the current directory if the name is relative, then passes each part through CutPart
 * while tracking its depth below the root. The first check to fail decides the error.
 */
#include "checker/file_naming.h"

#include <algorithm>

#include "console/failure.h"
#include "platform/dos_name.h"

namespace vant {

namespace {

constexpr std::size_t kPathLimit = 129;
constexpr std::size_t kCurrentDirLimit = 63;

// One part of a path cut to 8.3, its letters as typed; false when the part is refused.
bool CutPart(std::string_view part, std::string& out) {
  out.clear();
  if (part == "." || part == "..") {
    out.assign(part);
    return true;
  }
  // Empty parts are refused, so a doubled or trailing separator, or an empty name, fails here.
  if (part.empty() || part.front() == '.') return false;
  const std::size_t dot = part.find('.');
  std::string_view base;
  std::string_view ext;
  if (dot == std::string_view::npos) {
    base = part.substr(0, 8);
    // Without a dot the overflow becomes the extension: CATALOGUEOLD ends as CATALOGU.EOL.
    if (part.size() > 8) ext = part.substr(8);
  } else if (dot > 8) {
    // The 9th character starts the extension, as if a dot stood before it, so the dot that
    // follows is a second dot.
    return false;
  } else {
    base = part.substr(0, dot);
    ext = part.substr(dot + 1);
    if (ext.find('.') != std::string_view::npos) return false;
  }
  if (ext.size() > 3) ext = ext.substr(0, 3);
  out.assign(base);
  if (!ext.empty()) {
    out.push_back('.');
    out.append(ext);
  }
  return true;
}

} // namespace

std::variant<NameRefusal, PreparedName> PrepareFileName(std::string_view typed, Disk& disk) {
  std::uint8_t drive = disk.CurrentDrive(); // 0 = A:
  std::string_view rest = typed;
  bool driveGiven = false;
  if (typed.size() >= 2 && typed[1] == ':') {
    const char letter = FoldLetter(typed[0]);
    if (letter < 'A' || letter > 'Z') return NameRefusal{err::kBadFileName};
    drive = static_cast<std::uint8_t>(letter - 'A');
    rest = typed.substr(2);
    driveGiven = true;
  }
  for (char c : rest) {
    if (IsRefusedInName(static_cast<unsigned char>(c))) return NameRefusal{err::kBadFileName};
  }
  const bool absolute = !rest.empty() && IsPathSeparator(rest.front());

  std::string currentDir;
  std::size_t depth = 0;
  if (!absolute) {
    // drive counts from 0 but this call takes 1 for A:.
    const DosResult r = disk.CurrentDirectory(static_cast<std::uint8_t>(drive + 1), currentDir);
    if (r.carry) return NameRefusal{err::kDeviceUnavailable};
    if (!currentDir.empty()) {
      // SUB\DIR has one separator and so depth 2; the root, an empty string, stays at 0.
      depth = 1 + static_cast<std::size_t>(
                      std::count_if(currentDir.begin(), currentDir.end(), IsPathSeparator));
    }
  }

  // Cut the typed parts to 8.3 and follow their "." and ".." to see that none climbs above the
  // root.
  std::string spelled;
  std::size_t i = absolute ? 1 : 0;
  std::string part;
  std::size_t level = depth;
  while (true) {
    std::size_t j = i;
    while (j < rest.size() && !IsPathSeparator(rest[j])) ++j;
    if (!CutPart(rest.substr(i, j - i), part)) return NameRefusal{err::kBadFileName};
    if (part == "..") {
      // From depth 1, ..\X passes and ..\..\X is refused. The dots themselves stay in the spelled
      // path.
      if (level == 0) return NameRefusal{err::kBadFileName};
      --level;
    } else if (part != ".") {
      ++level;
    }
    if (i != (absolute ? 1 : 0)) spelled.push_back('\\');
    spelled += part;
    if (j >= rest.size()) break;
    i = j + 1;
  }

  PreparedName out;
  const char driveLetter = static_cast<char>('A' + drive);
  const std::string folded = FoldLetters(spelled);
  out.fullPath = std::string(1, driveLetter) + ":\\";
  if (!absolute && !currentDir.empty()) {
    // The prefix takes at most 3 + 63 + 1 = 67 characters, which leaves at least 62 for the typed
    // parts.
    out.fullPath += currentDir.substr(0, std::min(currentDir.size(), kCurrentDirLimit));
    out.fullPath.push_back('\\');
  }
  out.fullPath += folded;
  if (out.fullPath.size() > kPathLimit) return NameRefusal{err::kBadFileName};

  // A relative name typed without a drive gets none here, though fullPath always carries one.
  if (driveGiven || absolute) out.diskName = std::string(1, driveLetter) + ":";
  if (absolute) out.diskName.push_back('\\');
  out.spelling = out.diskName + spelled;
  out.diskName += folded;
  return out;
}

} // namespace vant

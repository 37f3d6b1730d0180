// The naming rules of the open: a typed file name checked and made into the name the disk is
// handed, against the current drive and folder.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "platform/disk.h"

namespace vant {

// The naming rules of the open, as a pure step: the typed name made into the name that is handed
// to the disk, or the error that refuses it.
struct NameRefusal {
  int error; // 64 "Bad file name" or 68 "Device unavailable"
};
struct PreparedName {
  std::string diskName; // drive, then the folded parts; relative names stay relative
  std::string spelling; // diskName with the letters of its parts as typed: the disk is handed
                        // this, so that a host entry spelled as typed comes first
  std::string fullPath; // the full path as measured against the 129-character limit
};
std::variant<NameRefusal, PreparedName> PrepareFileName(std::string_view typed, Disk& disk);

} // namespace vant

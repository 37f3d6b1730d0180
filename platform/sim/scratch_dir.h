// A private scratch folder for the simulated machine's disk and the tests' own files: under
// $TMPDIR where it is set, else the system's temporary folder, so that a run can be pointed at a
// disk of its own and never writes where it was not asked to.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace vant::sim {

// A new folder named prefix-XXXXXX (the Xs made unique) in the temporary folder; its path, without
// a slash at the end. Throws std::runtime_error where none can be made.
inline std::string MakeScratchDir(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string tmpl = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch folder in " + base.string());
  }
  return tmpl;
}

} // namespace vant::sim

/*
 * Builds a simulated disk under three TMPDIR settings and checks its folder's parent, name prefix
 * and removal. Each case changes the process-wide variable through a scoped guard, which outlives
 * the disk.
 */
#include "platform/sim/scratch_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/sim/sim_machine.h"

namespace vant {
namespace {

// TMPDIR set for a scope, and put back as it was.
class TmpDirSetting {
 public:
  explicit TmpDirSetting(const std::optional<std::string>& value) {
    // Copied before the variable changes, since setenv may invalidate getenv's pointer; an empty
    // optional means it was unset, which differs from set but empty.
    if (const char* old = ::getenv("TMPDIR")) old_ = old;
    if (value) {
      ::setenv("TMPDIR", value->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ~TmpDirSetting() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  TmpDirSetting(const TmpDirSetting&) = delete;
  TmpDirSetting& operator=(const TmpDirSetting&) = delete;

 private:
  std::optional<std::string> old_;
};

// The simulated disk's folder lies where TMPDIR says, else in the system's temporary folder, and
// goes with the disk.
TEST(ScratchDir, TheSimulatedDiskLiesUnderTmpDirElseTheSystemsFolder) {
  const std::string mine = sim::MakeScratchDir("vantorellis-tmpdir");
  struct Case {
    const char* what;
    std::optional<std::string> tmpdir;
    std::string under;
  };
  // The "none" subfolder is never created, so the last case expects the fallback to /tmp.
  const Case cases[] = {
      {"TMPDIR set", mine, mine},
      {"TMPDIR unset", std::nullopt, "/tmp"},
      {"TMPDIR naming no folder", mine + "/none", "/tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TmpDirSetting setting(c.tmpdir);
    std::string root;
    {
      sim::SimDisk disk;
      // Kept outside the block so the path can still be checked after the disk is destroyed.
      root = disk.Root();
      EXPECT_EQ(c.under, std::filesystem::path(root).parent_path().string());
      // rfind from position 0 can match only at the start, so 0 means the name has this prefix.
      EXPECT_EQ(0u, std::filesystem::path(root).filename().string().rfind("vantorellis-sim-", 0));
      EXPECT_TRUE(std::filesystem::is_directory(root));
    }
    EXPECT_FALSE(std::filesystem::exists(root));
  }
  std::filesystem::remove_all(mine);
}

} // namespace
} // namespace vant

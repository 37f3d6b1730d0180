// What every test of the real binary starts from: a private directory to run in, and the checks
// of a clean end.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/sim/scratch_dir.h"
#include "tests/e2e/pty_term.h"

namespace vant::e2e {

class RealRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = vant::sim::MakeScratchDir("vantorellis-run"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream f(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Runs in the private directory; no sound device, so the speaker falls back without a sound.
  Launch BaseLaunch() {
    Launch l;
    l.cwd = dir_;
    l.env.push_back("ALSA_CONFIG_PATH=/dev/null");
    return l;
  }
  // Starts the program and waits for the name prompt.
  std::unique_ptr<PtyTerm> Start(const Launch& l) {
    auto t = std::make_unique<PtyTerm>(l);
    EXPECT_TRUE(t->WaitForText(7, "Name of DIR.CAT to Check:")) << t->Screen();
    return t;
  }
  // The program ended by itself with exit code 0 and gave the terminal back as it found it.
  void ExpectCleanEnd(PtyTerm& t) {
    const auto status = t.WaitExit();
    ASSERT_TRUE(status.has_value()) << t.Screen();
    EXPECT_TRUE(WIFEXITED(*status));
    if (WIFEXITED(*status)) {
      EXPECT_EQ(0, WEXITSTATUS(*status));
    }
    EXPECT_TRUE(PtyTerm::SameSettings(t.Before(), t.Now()));
    EXPECT_TRUE(t.CursorVisible());
  }
  // After the end, on a terminal that showed `shown` (its rows joined by newlines) with the
  // program's cursor at row, col: a cursor in column 1 stays where it is, on a fresh row for
  // the shell; any other goes to column 1 below the grid, where a line feed at the bottom has
  // scrolled the screen up one row.
  static void ExpectScreenAfterEnd(const PtyTerm& t, const std::string& shown, int row, int col) {
    if (col == 1) {
      EXPECT_EQ(shown, t.Screen());
      EXPECT_EQ(row, t.CursorRow());
    } else {
      const std::size_t first = shown.find('\n');
      const std::string lifted = first == std::string::npos ? "" : shown.substr(first + 1) + "\n";
      EXPECT_EQ(lifted, t.Screen());
      EXPECT_EQ(static_cast<int>(std::count(shown.begin(), shown.end(), '\n')) + 1, t.CursorRow());
    }
    EXPECT_EQ(1, t.CursorCol());
  }

  std::string dir_;
};

} // namespace vant::e2e

// The real binary in tmux, with a real shell, as a user runs it: what goes into the terminal's
// scrollback at the start, through resizes and a suspend, and at the end. tmux, with its
// default options, saves a screen cleared whole into its scrollback.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/fixture.h"
#include "tests/e2e/report_grid.h"
#include "tests/e2e/tmux.h"

namespace vant::e2e {
namespace {

std::vector<std::string> Trimmed(std::vector<std::string> rows) {
  for (auto& row : rows) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
  }
  return rows;
}

int Count(const std::vector<std::string>& rows, const std::string& text) {
  return static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](const std::string& row) {
    return row.find(text) != std::string::npos;
  }));
}

class Scrollback : public RealRun {
 protected:
  void SetUp() override {
    RealRun::SetUp();
    Write("DIR.CAT", kFive);
    // The command line the user types, short whatever the build's path: one row.
    std::filesystem::create_symlink(Binary(), dir_ + "/vantorellis");
  }
  static constexpr char kCommand[] = "./vantorellis";
  // A shell in tmux at 80 x 25 in the private directory, at its first prompt.
  std::unique_ptr<Tmux> Shell() {
    auto tmux = std::make_unique<Tmux>(25, 80, Tmux::Shell(), dir_);
    EXPECT_TRUE(tmux->WaitFor(Tmux::AtPrompt)) << tmux->Pane();
    return tmux;
  }
  // Runs the program from the shell and waits for its end prompt.
  static void RunToTheEndPrompt(Tmux& tmux) {
    tmux.Type(kCommand);
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitForText("Name of DIR.CAT to Check:")) << tmux.Pane();
    tmux.Type("dir.cat");
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitForText("Error List <---")) << tmux.Pane();
  }
  // The screen shows the end prompt's part in view at rows x cols, and nothing else.
  static void ExpectEndPrompt(Tmux& tmux, int rows, int cols, const std::string& what) {
    const std::string want = EndPromptTerminal(rows, cols);
    EXPECT_TRUE(tmux.WaitFor([&](const std::string& pane) { return pane == want; }, 5000))
        << what << " at " << cols << " x " << rows << ":\n"
        << tmux.Pane();
  }
};

TEST_F(Scrollback, TheStartPushesUpOnlyTheShellsRowsAndTheReportFollowsThem) {
  for (const bool output : {false, true}) {
    auto tmux = Shell();
    std::vector<std::string> above;
    if (output) {
      tmux->Type("seq 10");
      tmux->Keys("Enter");
      ASSERT_TRUE(tmux->WaitForText("\n10\n$")) << tmux->Pane();
      above.push_back("$ seq 10");
      for (int i = 1; i <= 10; ++i) above.push_back(std::to_string(i));
    }
    above.push_back(std::string("$ ") + kCommand);
    tmux->Type(kCommand);
    tmux->Keys("Enter");
    ASSERT_TRUE(tmux->WaitForText("Name of DIR.CAT to Check:")) << tmux->Pane();
    // The shell's rows, the command line last, are the whole scrollback: no blank row.
    EXPECT_EQ(above, tmux->History()) << output;
    EXPECT_EQ(Shown(PromptGrid(), 1, 1, 25, 80), tmux->Pane()) << output;
    tmux->Type("dir.cat");
    tmux->Keys("Enter");
    ASSERT_TRUE(tmux->WaitForText("Error List <---")) << tmux->Pane();
    tmux->Keys("x");
    ASSERT_TRUE(tmux->WaitFor(Tmux::AtPrompt)) << tmux->Pane();
    // Then the report, once, and the shell's prompt below it, with the key that ended the wait.
    std::vector<std::string> want = above;
    for (const auto& row : Trimmed(EndPromptGrid())) want.push_back(row);
    want.push_back("$ x");
    std::vector<std::string> all = tmux->ScrollbackAndScreen();
    while (!all.empty() && all.back().empty()) all.pop_back();
    EXPECT_EQ(want, all) << output;
  }
}

TEST_F(Scrollback, TheNoticeOnAOneByOneTerminalTakesOneRow) {
  Tmux tmux(1, 1, "ALSA_CONFIG_PATH=/dev/null " + Binary() + "; sleep 30", dir_);
  // The notice and the push go out in one write, before the first frame.
  const auto start = std::chrono::steady_clock::now();
  while (tmux.History().empty() &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    ::usleep(20'000);
  }
  EXPECT_EQ(std::vector<std::string>{"v"}, tmux.History());
  tmux.Keys("Enter");
}

TEST_F(Scrollback, ResizesAndASuspendLeaveOneCopyOfTheReport) {
  auto tmux = Shell();
  RunToTheEndPrompt(*tmux);
  ExpectEndPrompt(*tmux, 25, 80, "the end prompt");
  ASSERT_EQ(1, Count(tmux->ScrollbackAndScreen(), "Fix the"));
  // A tour of sizes, each screen checked: the part in view, and no stale cell anywhere.
  const std::pair<int, int> tour[] = {{24, 80}, {26, 81}, {43, 132}, {60, 200}, {25, 79},
                                      {12, 40}, {5, 20},  {1, 1},    {2, 80},   {25, 80}};
  for (const auto& [rows, cols] : tour) {
    tmux->Resize(rows, cols);
    ExpectEndPrompt(*tmux, rows, cols, "the tour");
  }
  EXPECT_EQ(1, Count(tmux->ScrollbackAndScreen(), "Fix the")) << "after the tour";
  // A burst of 40 resizes, as a window dragged by its corner.
  for (int i = 0; i < 40; ++i) tmux->Resize(25 + i % 7, 80 + (i * 13) % 41);
  tmux->Resize(25, 80);
  ExpectEndPrompt(*tmux, 25, 80, "the burst");
  EXPECT_EQ(1, Count(tmux->ScrollbackAndScreen(), "Fix the")) << "after the burst";
  // A suspend from outside, the shell's job control, and fg.
  const pid_t program = tmux->ChildPid();
  ASSERT_GT(program, 0);
  ::kill(program, SIGTSTP);
  ASSERT_TRUE(tmux->WaitForText("Stopped")) << tmux->Pane();
  tmux->Type("fg");
  tmux->Keys("Enter");
  ExpectEndPrompt(*tmux, 25, 80, "the continue");
  EXPECT_EQ(1, Count(tmux->ScrollbackAndScreen(), "Fix the")) << "after the suspend";
  tmux->Keys("x");
  ASSERT_TRUE(tmux->WaitFor(Tmux::AtPrompt)) << tmux->Pane();
  EXPECT_EQ(1, Count(tmux->ScrollbackAndScreen(), "Fix the")) << "after the end";
}

} // namespace
} // namespace vant::e2e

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

// The rows of the screen that the terminal shows, trailing blank rows removed.
std::vector<std::string> WithoutBlankTail(std::vector<std::string> rows) {
  rows = Trimmed(std::move(rows));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// Whether pane shows grid's part in view at rows x cols (the cell that counts at row, col),
// below the last rows of `users` that the terminal brought back, as many as fit above it, and
// blank rows below.
bool ShowsGridBelow(const std::string& pane, const std::vector<std::string>& grid, int row, int col,
                    int rows, int cols, const std::vector<std::string>& users) {
  const int room = std::min(static_cast<int>(users.size()), rows - std::min(rows, 25));
  for (int k = 0; k <= room; ++k) {
    const std::vector<std::string> above(users.end() - k, users.end());
    if (pane == GridTerminal(grid, row, col, rows, cols, above)) return true;
  }
  return false;
}

class Scrollback : public RealRun {
 public:
  void SetUp() override {
    RealRun::SetUp();
    Write("DIR.CAT", kFive);
    // The command line the user types, short whatever the build's path: one row.
    std::filesystem::create_symlink(Binary(), dir_ + "/vantorellis");
  }
  static constexpr char kCommand[] = "./vantorellis";
  // A file in the private directory.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // A shell in tmux at rows x cols in the private directory, at its first prompt.
  std::unique_ptr<Tmux> OpenShell(int rows = 25, int cols = 80) {
    auto tmux = std::make_unique<Tmux>(rows, cols, Tmux::Shell(), dir_);
    EXPECT_TRUE(tmux->WaitFor(Tmux::AtPrompt)) << tmux->Pane();
    return tmux;
  }
  // Forty lines of the shell's output, then the program's command line: the user's rows, as
  // the shell wrote them.
  static std::vector<std::string> ShellOutput(Tmux& tmux) {
    tmux.Type("seq -f 'shell line %g' 40");
    tmux.Keys("Enter");
    EXPECT_TRUE(tmux.WaitForText("shell line 40\n$")) << tmux.Pane();
    std::vector<std::string> users = {"$ seq -f 'shell line %g' 40"};
    for (int i = 1; i <= 40; ++i) users.push_back("shell line " + std::to_string(i));
    users.push_back(std::string("$ ") + kCommand);
    return users;
  }
  // Runs the program from the shell and waits for its name prompt.
  static void RunToTheNamePrompt(Tmux& tmux) {
    tmux.Type(kCommand);
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitForText("Name of DIR.CAT to Check:")) << tmux.Pane();
  }
  // Runs the program from the shell and waits for its end prompt.
  static void RunToTheEndPrompt(Tmux& tmux) {
    RunToTheNamePrompt(tmux);
    tmux.Type("dir.cat");
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitForText("Error List <---")) << tmux.Pane();
  }
  // The screen comes to show grid's part in view at rows x cols (the cell that counts at row,
  // col), below the user's rows that the terminal brought back, and nothing else.
  static void ExpectGridBelow(Tmux& tmux, const std::vector<std::string>& grid, int row, int col,
                              int rows, int cols, const std::vector<std::string>& users,
                              const std::string& what) {
    EXPECT_TRUE(tmux.WaitFor(
        [&](const std::string& pane) {
          return ShowsGridBelow(pane, grid, row, col, rows, cols, users);
        },
        5000))
        << what << " at " << cols << " x " << rows << ":\n"
        << tmux.Pane();
  }
  static void ExpectEndPrompt(Tmux& tmux, int rows, int cols, const std::string& what) {
    ExpectGridBelow(tmux, EndPromptGrid(), 25, 74, rows, cols, {std::string("$ ") + kCommand},
                    what);
  }
};

TEST_F(Scrollback, TheStartPushesUpOnlyTheShellsRowsAndTheReportFollowsThem) {
  for (const bool output : {false, true}) {
    auto tmux = OpenShell();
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
  auto tmux = OpenShell();
  RunToTheEndPrompt(*tmux);
  ExpectEndPrompt(*tmux, 25, 80, "the end prompt");
  ASSERT_EQ(1, Count(tmux->ScrollbackAndScreen(), "Fix the"));
  // A tour of sizes, each screen checked: the part in view, and no stale cell anywhere.
  const std::pair<int, int> tour[] = {{24, 80}, {26, 81}, {43, 132}, {60, 200}, {25, 79},
                                      {12, 40}, {5, 20},  {1, 1},    {2, 80},   {25, 80}};
  // Each screen is checked once the program has redrawn it, after its question of where the
  // cursor went.
  tmux->Record(Path("out.bin"));
  for (const auto& [rows, cols] : tour) {
    const std::size_t asked = Tmux::Questions(tmux->Recorded());
    tmux->Resize(rows, cols);
    ASSERT_TRUE(tmux->WaitForAnsweredQuestion(asked)) << cols << " x " << rows;
    ExpectEndPrompt(*tmux, rows, cols, "the tour");
  }
  EXPECT_EQ(1, Count(tmux->ScrollbackAndScreen(), "Fix the")) << "after the tour";
  EXPECT_EQ(1, Count(tmux->ScrollbackAndScreen(), "$ ./vantorellis")) << "after the tour";
  // A burst of 40 resizes, as a window dragged by its corner.
  const std::size_t asked = Tmux::Questions(tmux->Recorded());
  for (int i = 0; i < 40; ++i) tmux->Resize(25 + i % 7, 80 + (i * 13) % 41);
  tmux->Resize(25, 80);
  ASSERT_TRUE(tmux->WaitForAnsweredQuestion(asked)) << "the burst";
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

TEST_F(Scrollback, ANameAndEnterTypedWhileTheShellStartsTheProgramAreTheAnswer) {
  // The terminal is still in its line mode while the shell sleeps: it makes the Enter a LF,
  // which the program takes as Enter, so the check runs without a second one.
  auto tmux = OpenShell();
  tmux->Type(std::string("sleep 1; ") + kCommand);
  tmux->Keys("Enter");
  tmux->Type("dir.cat");
  tmux->Keys("Enter");
  ASSERT_TRUE(tmux->WaitForText("Error List <---", 5000)) << tmux->Pane();
  tmux->Keys("x");
  ASSERT_TRUE(tmux->WaitFor(Tmux::AtPrompt)) << tmux->Pane();
}

// The sequences of resizes from 80 x 25 that a terminal growing taller brings its scrollback's
// rows back on, and shrinking pushes them up again.
struct Tour {
  const char* what;
  std::vector<std::pair<int, int>> sizes; // rows, columns
};
const Tour kTours[] = {
    {"132 x 43", {{43, 132}}},
    {"80 x 26, 80 x 27, 80 x 25", {{26, 80}, {27, 80}, {25, 80}}},
    {"200 x 60, then 80 x 25", {{60, 200}, {25, 80}}},
    {"80 x 24, 80 x 25, 100 x 40", {{24, 80}, {25, 80}, {40, 100}}},
};

// Forty lines of the shell's output and the program at one of its prompts, taken through each
// tour of sizes, step by step and as one burst: every step shows the grid below the user's
// rows, and afterwards the scrollback and the screen hold the user's rows once each, in order,
// then the grid once.
void TourEveryResize(Scrollback& test, bool atEnd) {
  for (const Tour& tour : kTours) {
    for (const bool burst : {false, true}) {
      const std::string what = std::string(tour.what) + (burst ? ", as a burst" : "");
      auto tmux = test.OpenShell();
      const std::vector<std::string> users = Scrollback::ShellOutput(*tmux);
      if (atEnd) {
        Scrollback::RunToTheEndPrompt(*tmux);
      } else {
        Scrollback::RunToTheNamePrompt(*tmux);
      }
      const std::vector<std::string> grid = atEnd ? EndPromptGrid() : PromptGrid();
      const int row = atEnd ? 25 : 7;
      const int col = atEnd ? 74 : 45;
      Scrollback::ExpectGridBelow(*tmux, grid, row, col, 25, 80, users, what + ", before");
      // tmux's own moves of the rows look right at once: each check waits for the program's
      // redraw, which follows its question of where the cursor went.
      tmux->Record(test.Path("out.bin"));
      for (const auto& [rows, cols] : tour.sizes) {
        const std::size_t asked = Tmux::Questions(tmux->Recorded());
        tmux->Resize(rows, cols);
        if (burst) continue;
        ASSERT_TRUE(tmux->WaitForAnsweredQuestion(asked)) << what;
        Scrollback::ExpectGridBelow(*tmux, grid, row, col, rows, cols, users, what);
      }
      ASSERT_TRUE(tmux->WaitForAnsweredQuestion(burst ? 0 : tour.sizes.size() - 1)) << what;
      const auto [rows, cols] = tour.sizes.back();
      Scrollback::ExpectGridBelow(*tmux, grid, row, col, rows, cols, users, what);
      std::vector<std::string> want = users;
      for (const std::string& line : grid) want.push_back(line);
      EXPECT_EQ(WithoutBlankTail(want), WithoutBlankTail(tmux->ScrollbackAndScreen())) << what;
    }
  }
}

TEST_F(Scrollback, TheUsersRowsStayOnceThroughResizesAtTheNamePrompt) {
  TourEveryResize(*this, false);
}

TEST_F(Scrollback, TheUsersRowsStayOnceThroughResizesAtTheEndPrompt) {
  TourEveryResize(*this, true);
}

TEST_F(Scrollback, TheNoticeStaysOnceThroughResizes) {
  // Started at 80 x 24, the notice goes up into the scrollback below the user's rows; tmux brings
  // it back when the terminal grows to 80 x 25, and takes it up again when it shrinks.
  const std::string notice = "vantorellis needs 80 x 25; this terminal is 80 x 24.";
  for (const bool atEnd : {false, true}) {
    auto tmux = OpenShell(24, 80);
    std::vector<std::string> users = ShellOutput(*tmux);
    if (atEnd) {
      RunToTheEndPrompt(*tmux);
    } else {
      RunToTheNamePrompt(*tmux);
    }
    users.push_back(notice);
    const std::vector<std::string> grid = atEnd ? EndPromptGrid() : PromptGrid();
    const int row = atEnd ? 25 : 7;
    const int col = atEnd ? 74 : 45;
    tmux->Record(Path("out.bin"));
    for (const auto& [rows, cols] : {std::pair{25, 80}, std::pair{24, 80}}) {
      const std::size_t asked = Tmux::Questions(tmux->Recorded());
      tmux->Resize(rows, cols);
      ASSERT_TRUE(tmux->WaitForAnsweredQuestion(asked)) << atEnd;
      ExpectGridBelow(*tmux, grid, row, col, rows, cols, users, atEnd ? "end" : "name");
    }
    const std::vector<std::string> all = tmux->ScrollbackAndScreen();
    EXPECT_EQ(1, Count(all, notice)) << atEnd;
    // The user's rows, the notice last, then the part of the grid that went up at the start
    // (at the end prompt, row 1 above the 24 rows in view), then the screen.
    ASSERT_GE(all.size(), users.size());
    EXPECT_EQ(users, Trimmed(std::vector<std::string>(
                         all.begin(), all.begin() + static_cast<std::ptrdiff_t>(users.size()))))
        << atEnd;
  }
}

TEST_F(Scrollback, TheShellsPromptBeginsBelowAGridTheTerminalMovedDown) {
  // Grown to 132 x 43, tmux brings 18 of the user's rows back above the grid. The end, a crash
  // and a terminating signal each leave the shell's prompt below the grid, over none of them.
  struct Case {
    const char* what;
    bool atEnd; // at the end prompt; else at the name prompt
    int sig;    // the signal sent; 0: a key ends the program
  };
  const Case cases[] = {{"a key at the end prompt", true, 0},
                        {"a crash at the name prompt", false, SIGSEGV},
                        {"a stop at the end prompt", true, SIGTERM}};
  for (const auto& c : cases) {
    auto tmux = OpenShell();
    const std::vector<std::string> users = ShellOutput(*tmux);
    if (c.atEnd) {
      RunToTheEndPrompt(*tmux);
    } else {
      RunToTheNamePrompt(*tmux);
    }
    const std::vector<std::string> grid = c.atEnd ? EndPromptGrid() : PromptGrid();
    tmux->Record(Path("out.bin"));
    tmux->Resize(43, 132);
    ASSERT_TRUE(tmux->WaitForAnsweredQuestion(0)) << c.what;
    ExpectGridBelow(*tmux, grid, c.atEnd ? 25 : 7, c.atEnd ? 74 : 45, 43, 132, users, c.what);
    if (c.sig == 0) {
      tmux->Keys("x");
    } else {
      const pid_t program = tmux->ChildPid();
      ASSERT_GT(program, 0);
      ::kill(program, c.sig);
    }
    ASSERT_TRUE(tmux->WaitFor(Tmux::AtPrompt)) << tmux->Pane();
    const std::vector<std::string> all = Trimmed(tmux->ScrollbackAndScreen());
    ASSERT_GT(all.size(), users.size() + grid.size()) << c.what << "\n" << tmux->Pane();
    EXPECT_EQ(users, std::vector<std::string>(
                         all.begin(), all.begin() + static_cast<std::ptrdiff_t>(users.size())))
        << c.what;
    EXPECT_EQ(Trimmed(grid),
              std::vector<std::string>(
                  all.begin() + static_cast<std::ptrdiff_t>(users.size()),
                  all.begin() + static_cast<std::ptrdiff_t>(users.size() + grid.size())))
        << c.what;
  }
}

} // namespace
} // namespace vant::e2e

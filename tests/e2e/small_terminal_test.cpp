// The real binary on terminals of other sizes, and what it costs to send: the rows and columns
// in view follow the cursor, one line of notice goes up into the scrollback, a resize to the full
// size redraws the exact grid, resizes on a terminal that brings no rows back (libvterm) or never
// answers keep the user's rows, and a typical session stays within its byte budget.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/fixture.h"
#include "tests/e2e/report_grid.h"
#include "tests/e2e/tmux.h"

namespace vant::e2e {
namespace {

std::string Notice(int rows, int cols) {
  return "vantorellis needs 80 x 25; this terminal is " + std::to_string(cols) + " x " +
         std::to_string(rows) + ".";
}

class SmallTerminal : public RealRun {
 protected:
  void SetUp() override {
    RealRun::SetUp();
    Write("DIR.CAT", kFive);
  }
  Launch Sized(int rows, int cols) {
    Launch l = BaseLaunch();
    l.rows = rows;
    l.cols = cols;
    return l;
  }
  // Types text one key at a time, as a person does, each echoed before the next.
  static void Type(PtyTerm& t, const std::string& text) {
    for (char c : text) {
      const int col = t.CursorCol();
      t.Send(std::string(1, c));
      ASSERT_TRUE(t.WaitFor([&] { return t.CursorCol() == col + 1; })) << t.Screen();
    }
  }
  static bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST_F(SmallTerminal, TheRowsAndColumnsInViewFollowTheCursor) {
  struct Case {
    int rows;
    int cols;
    int endTop;  // the first grid row shown at the end prompt: the row written last (25) in view
    int endLeft; // the first grid column shown there: the column written last (74) in view
  };
  const Case cases[] = {{24, 80, 2, 1}, {20, 60, 6, 15}};
  for (const auto& c : cases) {
    auto t = Start(Sized(c.rows, c.cols));
    // The prompt's cursor is on row 7, column 45: the top left part is in view.
    EXPECT_EQ(Shown(PromptGrid(), 1, 1, c.rows, c.cols), t->Screen());
    EXPECT_EQ(7, t->CursorRow());
    EXPECT_EQ(45, t->CursorCol());
    EXPECT_TRUE(t->CursorVisible());
    // The notice went up into the scrollback before the first frame; no cell shows it.
    EXPECT_TRUE(HasLine(t->Scrollback(), Notice(c.rows, c.cols))) << c.rows << " x " << c.cols;
    EXPECT_EQ(std::string::npos, t->Screen().find("vantorellis"));
    EXPECT_EQ(std::string::npos, t->Raw().find("\x1b]")); // the title is left alone
    Type(*t, "dir.cat");
    t->Send("\r");
    const int endRow = 25 - c.endTop + 1;
    ASSERT_TRUE(t->WaitFor([&] { return t->Row(endRow).find("Error") != std::string::npos; }))
        << t->Screen();
    t->Pump(100);
    const std::string shown = Shown(EndPromptGrid(), c.endTop, c.endLeft, c.rows, c.cols);
    EXPECT_EQ(shown, t->Screen()) << c.rows << " x " << c.cols;
    EXPECT_FALSE(t->CursorVisible());
    t->Send("x");
    ExpectCleanEnd(*t);
    ExpectScreenAfterEnd(*t, shown, 25, 75);
    EXPECT_EQ("x", t->QueuedInput());
  }
}

TEST_F(SmallTerminal, AResizeTo80x25DuringTheEndPromptWaitRedrawsTheExactGridAndWaitsOn) {
  auto t = Start(Sized(24, 80));
  t->Send("dir.cat\r");
  ASSERT_TRUE(t->WaitForText(24, "Print Screen")) << t->Screen();
  t->Pump(100);
  EXPECT_EQ(Shown(EndPromptGrid(), 2, 1, 24, 80), t->Screen());
  t->Resize(25, 80);
  ::kill(t->Pid(), SIGWINCH);
  const std::string full = Shown(EndPromptGrid(), 1, 1, 25, 80);
  ASSERT_TRUE(t->WaitFor([&] { return t->Screen() == full; })) << t->Screen();
  // The resize does not end the wait.
  EXPECT_FALSE(t->WaitExit(500).has_value());
  EXPECT_EQ(full, t->Screen());
  t->Send("x");
  ExpectCleanEnd(*t);
  ExpectScreenAfterEnd(*t, full, 25, 75);
  EXPECT_EQ("x", t->QueuedInput());
}

TEST_F(SmallTerminal, NoNoticeAtTheFullSizeOrMore) {
  for (const auto& [rows, cols] : {std::pair{25, 80}, std::pair{30, 100}}) {
    auto t = Start(Sized(rows, cols));
    EXPECT_EQ(std::string::npos, t->Raw().find("vantorellis")) << rows << " x " << cols;
    t->Send("\r");
    ExpectCleanEnd(*t);
  }
}

TEST_F(SmallTerminal, TheStartPushesUpOnlyTheRowsThatHoldOutput) {
  // What the shell wrote before the program started goes up into the scrollback, the command
  // line with it, and nothing else: no blank rows, unless the terminal does not say where its
  // cursor is. Then every row goes up, as on the Linux console.
  std::vector<std::string> ten = {"$ seq 10"};
  for (int i = 1; i <= 10; ++i) ten.push_back(std::to_string(i));
  ten.push_back("$ vantorellis");
  std::string tenShown;
  for (const auto& row : ten) tenShown += row + "\r\n";
  std::vector<std::string> everyRow = ten;
  everyRow.resize(25);
  std::vector<std::string> withNotice = ten;
  withNotice.push_back(Notice(24, 80));
  struct Case {
    const char* what;
    int rows;
    std::string shown;
    bool answers;
    std::vector<std::string> scrollback;
  };
  const Case cases[] = {
      {"a fresh terminal", 25, "", true, {}},
      {"ten rows of output", 25, tenShown, true, ten},
      {"the cursor after text",
       25,
       "$ printf x; vantorellis\r\nx",
       true,
       {"$ printf x; vantorellis", "x"}},
      {"a terminal that does not answer", 25, tenShown, false, everyRow},
      {"the notice below the output", 24, tenShown, true, withNotice},
  };
  for (const auto& c : cases) {
    Launch l = Sized(c.rows, 80);
    l.shown = c.shown;
    l.answers = c.answers;
    auto t = Start(l);
    EXPECT_EQ(c.scrollback, t->Scrollback()) << c.what;
    EXPECT_EQ(Shown(PromptGrid(), 1, 1, c.rows, 80), t->Screen()) << c.what;
    t->Send("\r");
    ExpectCleanEnd(*t);
  }
}

TEST_F(SmallTerminal, TheNoticeTakesOneRowOnANarrowTerminal) {
  // One column and two rows: libvterm keeps no row that a scroll of a one-row screen moves out
  // (tmux does; see scrollback_test).
  for (const auto& [rows, cols] : {std::pair{2, 1}, std::pair{5, 20}, std::pair{12, 40}}) {
    auto t = std::make_unique<PtyTerm>(Sized(rows, cols));
    // The name prompt shows the cursor, wherever the view is.
    ASSERT_TRUE(t->WaitFor([&] { return t->Raw().find("\x1b[?25h") != std::string::npos; }))
        << cols << " x " << rows;
    t->Pump(100);
    EXPECT_EQ(
        std::vector<std::string>{Notice(rows, cols).substr(0, static_cast<std::size_t>(cols))},
        t->Scrollback())
        << cols << " x " << rows;
    t->Send("\r");
    ExpectCleanEnd(*t);
  }
}

TEST_F(SmallTerminal, TheTypicalSessionSendsAtMost1500Bytes) {
  // The start screen, dir.cat typed key by key, the check screen of the example, the end:
  // every byte the program sends to the terminal counts, the start-up queries included. At
  // 80 x 24 the notice and the other rows in view count too.
  for (const int rows : {25, 24}) {
    auto t = Start(Sized(rows, 80));
    Type(*t, "dir.cat");
    t->Send("\r");
    ASSERT_TRUE(t->WaitForText(rows, "Print Screen")) << t->Screen();
    t->Pump(100);
    EXPECT_EQ(Shown(EndPromptGrid(), 25 - rows + 1, 1, rows, 80), t->Screen());
    t->Send("x");
    ExpectCleanEnd(*t);
    EXPECT_LE(t->Raw().size(), 1500u) << testing::PrintToString(t->Raw());
    std::printf("the typical session at 80 x %d sent %zu bytes\n", rows, t->Raw().size());
  }
}

TEST_F(SmallTerminal, InTmuxTheShellWritesOnAFreshRowBelowTheReport) {
  // A real shell runs the program, then writes at once where the terminal's cursor was left.
  for (int rows : {25, 24}) {
    Tmux tmux(rows, 80,
              "cd " + dir_ + " && ALSA_CONFIG_PATH=/dev/null " + Binary() +
                  "; printf '[shell]'; sleep 30");
    ASSERT_TRUE(tmux.WaitFor([](const std::string& pane) {
      return pane.find("Name of DIR.CAT to Check:") != std::string::npos;
    })) << tmux.Pane();
    tmux.Keys("dir.cat Enter");
    ASSERT_TRUE(tmux.WaitFor([](const std::string& pane) {
      return pane.find("Error List <---") != std::string::npos;
    })) << tmux.Pane();
    tmux.Keys("x");
    ASSERT_TRUE(tmux.WaitFor([](const std::string& pane) {
      return pane.find("[shell]") != std::string::npos;
    })) << tmux.Pane();
    const std::string pane = tmux.Pane();
    const std::string prompt = EndPromptGrid()[24];
    EXPECT_NE(std::string::npos, pane.find(prompt + "\n[shell]")) << rows << " rows\n" << pane;
    // The summary stays in view above it.
    EXPECT_NE(std::string::npos, pane.find(EndPromptGrid()[22])) << pane;
  }
}

// The rows of a screen or a scrollback that are not blank.
std::vector<std::string> NotBlank(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  for (const std::string& row : rows) {
    if (row.find_first_not_of(' ') != std::string::npos) out.push_back(row);
  }
  return out;
}

std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = screen.find('\n', at);
    out.push_back(screen.substr(at, end - at));
    if (end == std::string::npos) return out;
    at = end + 1;
  }
}

TEST_F(SmallTerminal, OnATerminalThatBringsNoRowsBackTheUsersRowsStayOnce) {
  // libvterm grows with blank rows at the bottom and shrinks from the bottom's blank rows, or
  // pushes rows from the top when the cursor is on the last: after each resize the program asks
  // where the cursor went, finds the grid where it was, and the user's forty rows stay in the
  // scrollback once each, in order, and the report once, whatever the tour of sizes.
  std::vector<std::string> users = {"$ seq 40"};
  for (int i = 1; i <= 40; ++i) users.push_back(std::to_string(i));
  users.push_back("$ vantorellis");
  std::string shown;
  for (const auto& row : users) shown += row + "\r\n";
  const std::vector<std::vector<std::pair<int, int>>> tours = {{{43, 132}},
                                                               {{26, 80}, {27, 80}, {25, 80}},
                                                               {{60, 200}, {25, 80}},
                                                               {{24, 80}, {25, 80}, {40, 100}}};
  for (const bool atEnd : {false, true}) {
    for (const auto& tour : tours) {
      Launch l = Sized(25, 80);
      l.shown = shown;
      auto t = Start(l);
      if (atEnd) {
        t->Send("dir.cat\r");
        ASSERT_TRUE(t->WaitForText(25, "Print Screen")) << t->Screen();
      }
      const std::vector<std::string> grid = atEnd ? EndPromptGrid() : PromptGrid();
      for (const auto& [rows, cols] : tour) {
        const std::size_t from = t->Raw().size();
        t->Resize(rows, cols);
        ::kill(t->Pid(), SIGWINCH);
        const std::string want = GridTerminal(grid, atEnd ? 25 : 7, atEnd ? 74 : 45, rows, cols);
        EXPECT_TRUE(t->WaitFor([&] {
          return t->Raw().find("\x1b[6n", from) != std::string::npos && t->Screen() == want;
        })) << cols
            << " x " << rows << (atEnd ? " at the end prompt" : "") << "\n"
            << t->Screen();
      }
      std::vector<std::string> all = t->Scrollback();
      for (const std::string& row : Lines(t->Screen())) all.push_back(row);
      std::vector<std::string> want = users;
      for (const std::string& row : grid) want.push_back(row);
      EXPECT_EQ(NotBlank(want), NotBlank(all)) << tour.size() << (atEnd ? " at the end" : "");
      t->Send(atEnd ? "x" : "\r");
      ExpectCleanEnd(*t);
    }
  }
}

TEST_F(SmallTerminal, ATerminalThatNeverAnswersIsRedrawnAtTheTopWithoutAQuestion) {
  // No answer to the start's queries within their second: a resize redraws the grid at the top
  // at once, as where the terminal cannot say where its rows went.
  Launch l = Sized(25, 80);
  l.answers = false;
  auto t = Start(l);
  t->Pump(1100);
  const std::size_t from = t->Raw().size();
  t->Resize(30, 100);
  ::kill(t->Pid(), SIGWINCH);
  const std::string want = GridTerminal(PromptGrid(), 7, 45, 30, 100);
  ASSERT_TRUE(t->WaitFor([&] { return t->Screen() == want; })) << t->Screen();
  t->Pump(400);
  EXPECT_EQ(std::string::npos, t->Raw().find("\x1b[6n", from));
  t->Send("\r");
  ExpectCleanEnd(*t);
}

} // namespace
} // namespace vant::e2e

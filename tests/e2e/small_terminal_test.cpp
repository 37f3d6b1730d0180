// The real binary on terminals of other sizes, and what it costs to send: the rows and columns
// in view follow the cursor, one line of notice goes up into the scrollback, a resize to the full
// size redraws the exact grid, and a typical session stays within its byte budget.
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

namespace vant::e2e {
namespace {

const char kFive[] = "P,Q,R\r\nS,T,U,V\r\nW,X,Y\r\n\r\nK,L\r\n";

std::string Dashes() {
  return " " + std::string(78, '-');
}

// The 25 rows of the grid at the name prompt, and at the end prompt of the check of kFive.
std::vector<std::string> PromptGrid() {
  std::vector<std::string> rows(25);
  rows[1] = std::string(29, ' ') + "*** VANTORELLIS V1.0 ***";
  rows[3] = "  A utility for checking your DIR.CAT file before attempting to use BRAXEL 5.0";
  rows[4] = "                  (In other words, a utility for a utility!!!)";
  rows[6] = std::string(18, ' ') + "Name of DIR.CAT to Check:";
  return rows;
}

std::vector<std::string> EndPromptGrid() {
  std::vector<std::string> rows(25);
  rows[1] = std::string(24, ' ') + "BRAXEL (v5.0) DIR.CAT CHECKER!";
  rows[3] = Dashes();
  rows[4] = "  Line Number:  3 of DIR.CAT checks out OK!";
  rows[5] = Dashes();
  rows[6] = "      Remove the  1 Extra Comma(s) in Line:  2 to fix problem - # 1 !";
  rows[7] = "      Remove the -2 Extra Comma(s) in Line:  4 to fix problem - # 2 !";
  rows[8] = "      Remove the -1 Extra Comma(s) in Line:  5 to fix problem - # 3 !";
  rows[21] = Dashes();
  rows[22] = "  Fix the -2 problem(s) with DIR.CAT before using TARNSET";
  rows[23] = Dashes();
  rows[24] = "        ---> Press Any Key to End OR Print Screen to Print Error List <---";
  return rows;
}

// What a terminal of rows x cols shows of grid with top, left in its top left corner.
std::string Shown(const std::vector<std::string>& grid, int top, int left, int rows, int cols) {
  std::string out;
  for (int r = top; r < top + rows; ++r) {
    std::string row = grid[static_cast<std::size_t>(r - 1)];
    const auto from = static_cast<std::size_t>(left - 1);
    row = row.size() > from ? row.substr(from, static_cast<std::size_t>(cols)) : "";
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out += row;
    if (r != top + rows - 1) out.push_back('\n');
  }
  return out;
}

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

TEST_F(SmallTerminal, TheTypicalSessionSendsAtMost1500Bytes) {
  // The start screen, dir.cat typed key by key, the check screen of the example, the end:
  // every byte the program sends to the terminal counts, the start-up query included.
  auto t = Start(Sized(25, 80));
  Type(*t, "dir.cat");
  t->Send("\r");
  ASSERT_TRUE(t->WaitForText(25, "Print Screen")) << t->Screen();
  t->Pump(100);
  EXPECT_EQ(Shown(EndPromptGrid(), 1, 1, 25, 80), t->Screen());
  t->Send("x");
  ExpectCleanEnd(*t);
  EXPECT_LE(t->Raw().size(), 1500u) << testing::PrintToString(t->Raw());
  std::printf("the typical session sent %zu bytes\n", t->Raw().size());
}

// A tmux server of its own, running a shell command in one window of rows x cols.
class Tmux {
 public:
  Tmux(int rows, int cols, const std::string& command)
      // A socket of its own for every server: a server killed a moment ago may still hold the
      // last one's.
      : socket_("vant-small-" + std::to_string(::getpid()) + "-" + std::to_string(++servers_)) {
    Run("-f /dev/null new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
        " " + Quote(command));
    Run("set-option -g escape-time 0");
  }
  ~Tmux() { Run("kill-server"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  void Keys(const std::string& keys) { Run("send-keys " + keys); }
  std::string Pane() { return Run("capture-pane -p"); }
  // Polls the pane until pred holds or ms pass.
  bool WaitFor(const std::function<bool(const std::string&)>& pred, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 20) {
      if (pred(Pane())) return true;
      ::usleep(20'000);
    }
    return pred(Pane());
  }

 private:
  static std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
  std::string Run(const std::string& args) {
    const std::string cmd = "tmux -L " + socket_ + " " + args + " 2>/dev/null";
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      std::size_t n = 0;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      ::pclose(f);
    }
    return out;
  }
  static inline int servers_ = 0;
  std::string socket_;
};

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

} // namespace
} // namespace vant::e2e

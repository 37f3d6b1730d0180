// The real binary on a real terminal emulator: whole screens, the terminal's settings before and
// after, the cursor, the exit status, and what is left queued for the shell.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/fixture.h"

namespace vant::e2e {
namespace {

const char kFive[] = "P,Q,R\r\nS,T,U,V\r\nW,X,Y\r\n\r\nK,L\r\n";
const std::string kPromptRow = std::string(18, ' ') + "Name of DIR.CAT to Check:";

std::string Dashes() {
  return " " + std::string(78, '-');
}

class E2E : public RealRun {
 protected:
  void SetUp() override {
    RealRun::SetUp();
    Write("DIR.CAT", kFive);
    Write("GOOD.CAT", "a,b,c\r\nd,e,f\r\n");
  }
  Launch At() { return BaseLaunch(); }
};

std::string StartScreen(const std::vector<std::pair<int, std::string>>& extra) {
  std::string rows[26];
  rows[2] = std::string(29, ' ') + "*** VANTORELLIS V1.0 ***";
  rows[4] = "  A utility for checking your DIR.CAT file before attempting to use BRAXEL 5.0";
  rows[5] = "                  (In other words, a utility for a utility!!!)";
  for (const auto& [r, text] : extra) rows[r] = text;
  std::string out;
  for (int r = 1; r <= 25; ++r) {
    while (!rows[r].empty() && rows[r].back() == ' ') rows[r].pop_back();
    out += rows[r];
    if (r != 25) out.push_back('\n');
  }
  return out;
}

TEST_F(E2E, TheTypicalRun) {
  auto t = Start(At());
  EXPECT_EQ(StartScreen({{7, kPromptRow}}), t->Screen());
  EXPECT_EQ(7, t->CursorRow());
  EXPECT_EQ(45, t->CursorCol());
  EXPECT_TRUE(t->CursorVisible());
  t->Send("dir.cat\r");
  ASSERT_TRUE(t->WaitForText(25, "Print Screen")) << t->Screen();
  const std::string expected =
      "\n" + std::string(24, ' ') + "BRAXEL (v5.0) DIR.CAT CHECKER!\n\n" + Dashes() +
      "\n  Line Number:  3 of DIR.CAT checks out OK!\n" + Dashes() +
      "\n      Remove the  1 Extra Comma(s) in Line:  2 to fix problem - # 1 !"
      "\n      Remove the -2 Extra Comma(s) in Line:  4 to fix problem - # 2 !"
      "\n      Remove the -1 Extra Comma(s) in Line:  5 to fix problem - # 3 !" +
      std::string(13, '\n') + Dashes() +
      "\n  Fix the -2 problem(s) with DIR.CAT before using TARNSET\n" + Dashes() +
      "\n        ---> Press Any Key to End OR Print Screen to Print Error List <---";
  EXPECT_EQ(expected, t->Screen());
  EXPECT_FALSE(t->CursorVisible());
  t->Send("x");
  ExpectCleanEnd(*t);
  // The report stays, the shell's prompt goes on a fresh row below it, and the key that ended
  // the wait is there for the shell to read.
  ExpectScreenAfterEnd(*t, expected, 25, 75);
  EXPECT_EQ("x", t->QueuedInput());
  EXPECT_EQ(kFive, Read("DIR.CAT"));
}

TEST_F(E2E, NothingWrongGivesTheShortEndPrompt) {
  auto t = Start(At());
  t->Send("good.cat\r");
  ASSERT_TRUE(t->WaitForText(25, "Press Any Key to END")) << t->Screen();
  EXPECT_EQ(std::string(24, ' ') + "---> Press Any Key to END <---", t->Row(25));
  EXPECT_EQ("   GOOD.CAT checks out OK!... No Problem here!", t->Row(23));
  t->Send(" ");
  ExpectCleanEnd(*t);
}

TEST_F(E2E, AnEmptyAnswerEndsAtOnce) {
  auto t = Start(At());
  t->Send("\r");
  ExpectCleanEnd(*t);
  ExpectScreenAfterEnd(*t, StartScreen({{7, kPromptRow}}), 8, 1);
  EXPECT_EQ("", t->QueuedInput());
}

TEST_F(E2E, AMissingNameThenThePromptAgain) {
  auto t = Start(At());
  const auto start = std::chrono::steady_clock::now();
  t->Send("nofile\r");
  ASSERT_TRUE(t->WaitForText(8, "NOFILE does NOT exist!")) << t->Screen();
  EXPECT_EQ(std::string(18, ' ') + "NOFILE does NOT exist!", t->Row(8));
  // After about three seconds rows 7 and 8 are wiped and the prompt is back.
  ASSERT_TRUE(t->WaitFor([&] { return t->Row(8).empty(); }, 6000)) << t->Screen();
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(waited, 2.9);
  EXPECT_LT(waited, 4.5);
  EXPECT_EQ(StartScreen({{7, kPromptRow}}), t->Screen());
  // A key during the pause ends it at once, and starts the next answer.
  t->Send("nofile\r");
  ASSERT_TRUE(t->WaitForText(8, "NOFILE does NOT exist!")) << t->Screen();
  const auto keyAt = std::chrono::steady_clock::now();
  t->Send("d");
  ASSERT_TRUE(t->WaitFor([&] { return t->Row(7) == kPromptRow + " d"; }, 2000)) << t->Screen();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - keyAt).count(), 1.0);
  t->Send("ir.cat\r");
  ASSERT_TRUE(t->WaitForText(25, "Print Screen")) << t->Screen();
  t->Send("q");
  ExpectCleanEnd(*t);
}

TEST_F(E2E, DevicesAndDirectoriesAreNeverFiles) {
  // C:\ is the host's root here: a device or a directory is never found as a catalogue, and so
  // never opened.
  ::mkdir((dir_ + "/SUB").c_str(), 0755);
  auto t = Start(At());
  for (const char* name : {"\\dev\\null", "\\dev\\zero", "sub"}) {
    t->Send(std::string(name) + "\r");
    ASSERT_TRUE(t->WaitForText(8, "does NOT exist!")) << name << "\n" << t->Screen();
    t->Send(" ");
    ASSERT_TRUE(t->WaitFor([&] { return t->Row(8).empty(); }, 2000)) << t->Screen();
    t->Send("\x15");
  }
  t->Send("\r");
  ExpectCleanEnd(*t);
}

TEST_F(E2E, RedoFromStart) {
  auto t = Start(At());
  t->Send("a,b\r");
  ASSERT_TRUE(t->WaitForText(10, "Name of DIR.CAT to Check:")) << t->Screen();
  EXPECT_EQ(
      StartScreen(
          {{7, kPromptRow + " a,b"}, {9, "Redo from start"}, {10, "Name of DIR.CAT to Check:"}}),
      t->Screen());
  t->Send("\r");
  ExpectCleanEnd(*t);
}

TEST_F(E2E, AnAnswerLongerThanTheRow) {
  auto t = Start(At());
  const std::string answer = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH"; // 44 characters
  t->Send(answer + "\r");
  ASSERT_TRUE(t->WaitForText(9, "does NOT exist!")) << t->Screen();
  EXPECT_EQ(kPromptRow + " " + answer.substr(0, 36), t->Row(7));
  EXPECT_EQ(answer.substr(36), t->Row(8));
  EXPECT_EQ(std::string(18, ' ') + "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGH does NOT exist!",
            t->Row(9));
  // The wiping reaches only row 7 from column 45 and row 8 from column 19.
  ASSERT_TRUE(t->WaitFor([&] { return t->Row(7) == kPromptRow; }, 6000)) << t->Screen();
  EXPECT_EQ(answer.substr(36), t->Row(8));
  t->Send("\r");
  ExpectCleanEnd(*t);
}

TEST_F(E2E, EditingKeysAtThePrompt) {
  auto t = Start(At());
  // Type "dxr.ct"; Home, Right, Del take the "x" out; Ins, "i" put one in; End, Left (both end
  // insert mode), Ins and "a" insert the missing letter.
  t->Send("dxr.ct");
  ASSERT_TRUE(t->WaitFor([&] { return t->Row(7) == kPromptRow + " dxr.ct"; })) << t->Screen();
  EXPECT_EQ(2, t->CursorShape()); // overwrite mode: an underline
  t->Send("\x1b[H\x1b[C\x1b[3~\x1b[2~i");
  t->Send("\x1b[F\x1b[D\x1b[2~a");
  ASSERT_TRUE(t->WaitFor([&] { return t->Row(7) == kPromptRow + " dir.cat"; })) << t->Screen();
  EXPECT_EQ(1, t->CursorShape()); // insert mode: a block, on xterm-like terminals
  EXPECT_EQ(51, t->CursorCol());
  // Ctrl-Left to the start of "cat", then four Backspaces take "dir." away.
  t->Send("\x1b[1;5D\x7f\x7f\x7f\x7f");
  ASSERT_TRUE(t->WaitFor([&] { return t->Row(7) == kPromptRow + " cat"; })) << t->Screen();
  t->Send("\x1b[2~dir.\r");
  ASSERT_TRUE(t->WaitForText(25, "Print Screen")) << t->Screen();
  t->Send("q");
  ExpectCleanEnd(*t);
}

TEST_F(E2E, AnErrorReportAndItsNotice) {
  auto t = Start(At());
  t->Send("*.cat\r"); // found by the test, refused by the open: error 64
  ASSERT_TRUE(t->WaitForText(4, "Hit any key to return to system")) << t->Screen();
  EXPECT_EQ("", t->Row(1));
  EXPECT_EQ(0u, t->Row(2).find("Bad file name in module VORANDE  at address "));
  EXPECT_EQ(53u, t->Row(2).size());
  EXPECT_EQ("", t->Row(3));
  t->Pump(500);
  const std::string shown = t->Screen();
  t->Send("k");
  ExpectCleanEnd(*t);
  ExpectScreenAfterEnd(*t, shown, 5, 1);
  EXPECT_EQ("", t->QueuedInput()); // the notice took its key
}

TEST_F(E2E, BreakAtThePrompt) {
  auto t = Start(At());
  t->Send("abc\x03");
  ASSERT_TRUE(t->WaitForText(8, "Hit any key to return to system")) << t->Screen();
  EXPECT_EQ(kPromptRow + " abc*Break*", t->Row(7));
  t->Pump(500);
  const std::string shown = t->Screen();
  t->Send("k");
  ExpectCleanEnd(*t);
  ExpectScreenAfterEnd(*t, shown, 9, 1);
}

TEST_F(E2E, SigintFromOutsideIsCtrlBreak) {
  auto t = Start(At());
  t->Send("ab");
  ASSERT_TRUE(t->WaitFor([&] { return t->Row(7) == kPromptRow + " ab"; })) << t->Screen();
  ::kill(t->Pid(), SIGINT);
  ASSERT_TRUE(t->WaitForText(8, "Hit any key")) << t->Screen();
  EXPECT_EQ(kPromptRow + " ab*Break*", t->Row(7));
  t->Pump(500);
  t->Send("k");
  ExpectCleanEnd(*t);
}

TEST_F(E2E, TerminatingSignalsRestoreThenEndAsTheSignal) {
  struct Case {
    int sig;
    bool atEnd; // at the end prompt's wait, or at the name prompt
  };
  const Case cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGQUIT, false}, {SIGTERM, true},
                        {SIGHUP, true},   {SIGQUIT, true}, {SIGSEGV, false}, {SIGABRT, true}};
  for (const auto& c : cases) {
    auto t = Start(At());
    if (c.atEnd) {
      t->Send("dir.cat\r");
      ASSERT_TRUE(t->WaitForText(25, "Print Screen")) << t->Screen();
    }
    t->Pump(100);
    const std::string shown = t->Screen();
    ::kill(t->Pid(), c.sig);
    const auto status = t->WaitExit();
    ASSERT_TRUE(status.has_value()) << c.sig;
    EXPECT_TRUE(WIFSIGNALED(*status)) << c.sig;
    if (WIFSIGNALED(*status)) {
      EXPECT_EQ(c.sig, WTERMSIG(*status));
    }
    EXPECT_TRUE(PtyTerm::SameSettings(t->Before(), t->Now())) << c.sig;
    EXPECT_TRUE(t->CursorVisible()) << c.sig;
    // At the end prompt the cursor stands after "<---", at the name prompt after its text.
    ExpectScreenAfterEnd(*t, shown, c.atEnd ? 25 : 7, c.atEnd ? 75 : 45);
  }
}

TEST_F(E2E, SuspendAndContinue) {
  Launch l = At();
  l.jobControl = true;
  auto t = Start(l);
  t->Send("di");
  ASSERT_TRUE(t->WaitFor([&] { return t->Row(7) == kPromptRow + " di"; })) << t->Screen();
  ::kill(t->Pid(), SIGTSTP);
  ASSERT_TRUE(t->WaitFor([&] { return t->Stopped(); }));
  t->Pump(100);
  // Stopped: the terminal is the user's again.
  EXPECT_TRUE(PtyTerm::SameSettings(t->Before(), t->Now()));
  EXPECT_TRUE(t->CursorVisible());
  ::kill(t->Pid(), SIGCONT);
  ASSERT_TRUE(t->WaitFor([&] { return !PtyTerm::SameSettings(t->Before(), t->Now()); }));
  t->Pump(200);
  EXPECT_EQ(StartScreen({{7, kPromptRow + " di"}}), t->Screen());
  // Stopped from outside without a chance to put things back, then continued: raw again.
  ::kill(t->Pid(), SIGSTOP);
  ASSERT_TRUE(t->WaitFor([&] { return t->Stopped(); }));
  ::kill(t->Pid(), SIGCONT);
  t->Pump(200);
  t->Send("r.cat\r");
  ASSERT_TRUE(t->WaitForText(25, "Print Screen")) << t->Screen();
  t->Send("q");
  ExpectCleanEnd(*t);
}

// Fills every cell the terminal has with '#', as a terminal that lost its cells might show
// them; its cursor stays where the program put it, as the program learns where the grid went
// from it.
std::string Stale(int rows, int cols) {
  std::string out =
      "\x1b"
      "7";
  for (int r = 1; r <= rows; ++r) {
    out += "\x1b[" + std::to_string(r) + "H" + std::string(static_cast<std::size_t>(cols), '#');
  }
  return out +
         "\x1b"
         "8";
}

TEST_F(E2E, AResizeRedrawsInFull) {
  // The emulator keeps its cells across a resize, and its cells are filled with stale text
  // first, so the screen alone tells a redraw: what the program sends after the resize must
  // write every cell of the grid again and clear every other cell of the terminal. It never
  // clears the whole screen, which terminals such as tmux save into their scrollback. First it
  // asks where the cursor went: libvterm brings no rows back, so the grid stays at the top.
  auto t = Start(At());
  t->Send("di");
  ASSERT_TRUE(t->WaitFor([&] { return t->Row(7) == kPromptRow + " di"; })) << t->Screen();
  t->Pump(100);
  const std::string shown = StartScreen({{7, kPromptRow + " di"}}) + "\n\n\n\n\n";
  for (int step = 0; step < 2; ++step) {
    const std::size_t before = t->Raw().size();
    // First the grow itself; then, at the new size, stale text in every cell of it.
    if (step == 0) {
      t->Show(Stale(25, 80));
      t->Resize(30, 100);
    } else {
      t->Show(Stale(30, 100));
    }
    ::kill(t->Pid(), SIGWINCH);
    ASSERT_TRUE(t->WaitFor([&] { return t->Screen() == shown; }))
        << step << "\n"
        << t->Screen() << "\n"
        << testing::PrintToString(t->Raw().substr(before));
    ASSERT_TRUE(
        t->WaitFor([&] { return t->Raw().find("\x1b[?25h", before) != std::string::npos; }));
    const std::string question = "\x1b[6n\x1b[c";
    ASSERT_EQ(before, t->Raw().find(question, before))
        << testing::PrintToString(t->Raw().substr(before));
    const std::string redraw = t->Raw().substr(before + question.size());
    EXPECT_EQ(0u, redraw.find("\x1b[?25l")) << testing::PrintToString(redraw);
    EXPECT_EQ(std::string::npos, redraw.find("\x1b[H\x1b[J")) << testing::PrintToString(redraw);
    EXPECT_EQ(std::string::npos, redraw.find("\x1b[2J")) << testing::PrintToString(redraw);
    for (const char* text : {"*** VANTORELLIS V1.0 ***", "BRAXEL 5.0", "utility!!!)",
                             "Name of DIR.CAT to Check: di"}) {
      EXPECT_NE(std::string::npos, redraw.find(text)) << text;
    }
    EXPECT_EQ(7, t->CursorRow());
    EXPECT_EQ(47, t->CursorCol());
  }
  t->Send("\x15\r");
  ExpectCleanEnd(*t);
}

TEST_F(E2E, StreamModeWithATerminalAndWithout) {
  const std::string crlf = "\r\n";
  const std::string dashes(78, '-');
  std::string expected =
      "*** VANTORELLIS V1.0 ***" + crlf + crlf +
      "  A utility for checking your DIR.CAT file before attempting to use "
      "BRAXEL 5.0" +
      crlf + "                  (In other words, a utility for a utility!!!)" + crlf +
      std::string(36, ' ') + crlf + std::string(60, ' ') + crlf +
      "Name of DIR.CAT to Check: dir.cat" + crlf + "BRAXEL (v5.0) DIR.CAT CHECKER!" + crlf +
      dashes + crlf + dashes + crlf + "  Line Number:  1 of DIR.CAT checks out OK!" + crlf +
      "      Remove the  1 Extra Comma(s) in Line:  2 to fix problem - # 1 !" + crlf +
      "  Line Number:  3 of DIR.CAT checks out OK!" + crlf +
      "      Remove the -2 Extra Comma(s) in Line:  4 to fix problem - # 2 !" + crlf +
      "      Remove the -1 Extra Comma(s) in Line:  5 to fix problem - # 3 !" + crlf + dashes +
      crlf + dashes + " Fix the -2" + crlf + " problem(s) with DIR.CAT before using TARNSET" +
      crlf + "---> Press Any Key to End OR Print Screen to Print Error List <---";
  {
    // With the terminal: standard input is a pipe, standard output a file; the end prompt's
    // wait is for a key on the terminal.
    Launch l = At();
    l.stdinPipe = true;
    l.stdinData = "dir.cat\n";
    l.stdoutFile = dir_ + "/out.txt";
    PtyTerm t(l);
    // The end prompt's text reaches the file before the wait begins.
    ASSERT_TRUE(t.WaitFor([&] { return Read("out.txt").find("<---") != std::string::npos; }));
    t.Pump(100);
    t.Send("q");
    const auto status = t.WaitExit();
    ASSERT_TRUE(status.has_value()) << Read("out.txt") << "\n" << testing::PrintToString(t.Raw());
    EXPECT_EQ(0, WEXITSTATUS(*status));
    EXPECT_EQ(expected, Read("out.txt"));
    EXPECT_TRUE(PtyTerm::SameSettings(t.Before(), t.Now()));
  }
  {
    // Without any terminal, as under cron or CI: the end prompt's wait ends at once.
    const std::string cmd = "cd " + dir_ +
                            " && printf 'dir.cat\\n' | ALSA_CONFIG_PATH=/dev/null setsid " +
                            Binary() + " > out2.txt 2>/dev/null < /dev/stdin; echo $? > rc.txt";
    ASSERT_EQ(0, std::system(("setsid sh -c \"" + cmd + "\" < /dev/null").c_str()));
    EXPECT_EQ(expected, Read("out2.txt"));
    EXPECT_EQ("0\n", Read("rc.txt"));
  }
}

TEST_F(E2E, StreamModeSendsEveryStatusTextOfALongCatalogue) {
  // Some 300 KB of report in writes of 64 KiB and more, to a file: every status text arrives,
  // once and in order.
  constexpr int kLines = 6000;
  std::string catalogue;
  for (int k = 0; k < kLines; ++k) catalogue += "a,b,c\r\n";
  Write("BIG.CAT", catalogue);
  const std::string cmd = "cd " + dir_ +
                          " && printf 'big.cat\\n' | ALSA_CONFIG_PATH=/dev/null setsid " +
                          Binary() + " > big.txt 2>/dev/null < /dev/stdin; echo $? > rc.txt";
  ASSERT_EQ(0, std::system(("setsid sh -c \"" + cmd + "\" < /dev/null").c_str()));
  EXPECT_EQ("0\n", Read("rc.txt"));
  const std::string out = Read("big.txt");
  const std::string crlf = "\r\n";
  const std::string dashes(78, '-');
  const std::string head = "BRAXEL (v5.0) DIR.CAT CHECKER!" + crlf + dashes + crlf + dashes + crlf;
  const std::size_t start = out.find(head);
  ASSERT_NE(std::string::npos, start);
  std::string statuses;
  for (int k = 1; k <= kLines; ++k) {
    const std::string number = k < 10    ? " " + std::to_string(k)
                               : k < 100 ? std::to_string(k)
                                         : "%" + std::to_string(k);
    statuses += "  Line Number: " + number + " of BIG.CAT checks out OK!" + crlf;
  }
  ASSERT_GT(statuses.size(), 4u << 16);
  EXPECT_EQ(statuses, out.substr(start + head.size(), statuses.size()));
  const std::string tail = out.substr(start + head.size() + statuses.size());
  EXPECT_EQ(0u, tail.find(dashes)) << tail;
  EXPECT_NE(std::string::npos, tail.find("BIG.CAT checks out OK!... No Problem here!")) << tail;
  EXPECT_NE(std::string::npos, tail.find("---> Press Any Key to END <---")) << tail;
}

} // namespace
} // namespace vant::e2e

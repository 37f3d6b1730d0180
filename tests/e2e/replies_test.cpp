// The real binary on a pseudo-terminal whose answers the test scripts: none, late, split,
// malformed. A reply from the terminal is never a key, in any wait, and what was typed before
// the program took the terminal over counts as it was meant.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/fixture.h"
#include "tests/e2e/report_grid.h"

namespace vant::e2e {
namespace {

using Clock = std::chrono::steady_clock;

int MsSince(Clock::time_point t) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

std::size_t Beeps(const PtyTerm& t) {
  std::size_t n = 0;
  for (const char c : t.Raw()) n += c == '\a' ? 1 : 0;
  return n;
}

const std::string kPromptRow = std::string(18, ' ') + "Name of DIR.CAT to Check:";
// The start's queries: the cursor's shape, its position, the device attributes.
const std::string kQueries = "\x1bP$q q\x1b\\\x1b[6n\x1b[c";
const std::string kAnswers = "\x1bP1$r2 q\x1b\\\x1b[1;1R\x1b[?62;22c";

// Replies of every kind a terminal sends, to the program's queries or to someone else's.
std::vector<std::string> EveryReply() {
  return {"\x1b]11;rgb:0000/0000/0000\x1b\\",
          "\x1b]11;rgb:ffff/ffff/ffff\x07",
          "\x1bP1$r2 q\x1b\\",
          "\x1b[12;40R",
          "\x1b]52;c;" + std::string(300, 'Q') + "\x07",
          "\x1b]0;x\x9c"};
}

class Replies : public RealRun {
 protected:
  void SetUp() override {
    RealRun::SetUp();
    Write("DIR.CAT", kFive);
  }
  // A terminal that answers only what the test sends.
  Launch Scripted() {
    Launch l = BaseLaunch();
    l.answers = false;
    return l;
  }
  // Waits until the program has sent what, from byte `from` of its output on; when it came.
  static Clock::time_point WaitForSent(PtyTerm& t, const std::string& what, std::size_t from = 0) {
    EXPECT_TRUE(t.WaitFor([&] { return t.Raw().find(what, from) != std::string::npos; }))
        << testing::PrintToString(what);
    return Clock::now();
  }
  // Types text and Enter at the prompt and waits for the message of a missing name.
  static void ExpectMissing(PtyTerm& t, const std::string& shown) {
    ASSERT_TRUE(t.WaitForText(8, "does NOT exist!")) << t.Screen();
    EXPECT_EQ(std::string(18, ' ') + shown + " does NOT exist!", t.Row(8));
  }
  // Ends the pause after the message with a key, and the program with an empty answer.
  static void EndAtThePrompt(PtyTerm& t) {
    t.Send(" ");
    ASSERT_TRUE(t.WaitFor([&] { return t.Row(8).empty(); }, 2000)) << t.Screen();
    t.Send("\x15\r");
  }
};

TEST_F(Replies, AtTheEndPromptTheProgramsOwnAnswersAreDroppedAndTheWaitGoesOn) {
  // The question after a resize is outstanding: every reply that comes meanwhile is read and
  // dropped, the end prompt waits on, and once the device attributes have come, the key typed
  // after them ends the wait and stays for the shell.
  {
    auto t = std::make_unique<PtyTerm>(Scripted());
    WaitForSent(*t, kQueries);
    t->Send(kAnswers);
    ASSERT_TRUE(t->WaitForText(7, "Name of DIR.CAT to Check:")) << t->Screen();
    t->Send("dir.cat\r");
    ASSERT_TRUE(t->WaitForText(25, "Print Screen")) << t->Screen();
    const std::size_t from = t->Raw().size();
    t->Resize(26, 80);
    ::kill(t->Pid(), SIGWINCH);
    WaitForSent(*t, "\x1b[6n\x1b[c", from);
    for (const std::string& reply : EveryReply()) {
      t->Send(reply);
      t->Pump(30);
    }
    t->Send("\x1b[25;75R\x1b[?62;22c");
    // The wait goes on for a key.
    EXPECT_FALSE(t->WaitExit(300).has_value());
    t->Send("x");
    ExpectCleanEnd(*t);
    EXPECT_EQ("x", t->QueuedInput());
    // The answer came after the redraw's time: the grid stayed at the top, the blank row below
    // it takes the shell's prompt.
    EXPECT_EQ(EndPromptTerminal(26, 80), t->Screen());
  }
  // With no query of the program's own outstanding, a reply ends the wait as a key does and is
  // left for the shell: a reply to someone else's query there is not told from a key.
  {
    auto t = Start(BaseLaunch());
    t->Send("dir.cat\r");
    ASSERT_TRUE(t->WaitForText(25, "Print Screen")) << t->Screen();
    t->Pump(100);
    t->Send(EveryReply()[0]);
    ExpectCleanEnd(*t);
    EXPECT_EQ(EveryReply()[0], t->QueuedInput());
  }
}

TEST_F(Replies, AtTheEndPromptTheStartsAnswersStillDueAreDroppedToo) {
  // A terminal slow to answer the start's queries: at the end prompt, replies and then its
  // answers are read and dropped, and the key typed after the device attributes ends the wait
  // unread. The replies must come within the second the queries have; on a machine too slow to
  // show the end prompt that soon, nothing can be told.
  auto t = std::make_unique<PtyTerm>(Scripted());
  const auto asked = WaitForSent(*t, kQueries);
  ASSERT_TRUE(t->WaitForText(7, "Name of DIR.CAT to Check:")) << t->Screen();
  t->Send("dir.cat\r");
  ASSERT_TRUE(t->WaitForText(25, "Print Screen")) << t->Screen();
  t->Send(EveryReply()[0] + EveryReply()[2] + EveryReply()[3]);
  t->Pump(100);
  t->Send(kAnswers);
  const int sent = MsSince(asked);
  // The wait goes on for a key.
  const bool waiting = !t->WaitExit(300).has_value();
  t->Send("x");
  ExpectCleanEnd(*t);
  if (sent > 900) GTEST_SKIP() << "the end prompt came " << sent << " ms after the queries";
  EXPECT_TRUE(waiting);
  EXPECT_EQ("x", t->QueuedInput());
}

TEST_F(Replies, ThePauseAfterAMissingNameGoesOnThroughReplies) {
  auto t = Start(BaseLaunch());
  t->Send("nofile\r");
  ExpectMissing(*t, "NOFILE");
  const auto shown = Clock::now();
  const std::size_t beeps = Beeps(*t);
  t->Pump(170);
  for (const std::string& reply : EveryReply()) {
    t->Send(reply);
    t->Pump(50);
  }
  ASSERT_TRUE(t->WaitFor([&] { return t->Row(8).empty(); }, 6000)) << t->Screen();
  EXPECT_GT(MsSince(shown), 2800);
  EXPECT_EQ(beeps, Beeps(*t));
  // The answer starts empty: no reply typed anything into it.
  EXPECT_EQ(kPromptRow, t->Row(7));
  t->Send("\r");
  ExpectCleanEnd(*t);
}

TEST_F(Replies, LeavingBeforeASlowTerminalsAnswersLeavesNothingOnTheShellsLine) {
  // An empty answer typed at once, to a terminal that answers in 700 ms (over a slow link): the
  // program waits for the answers still due and drops them, up to the device attributes' final
  // byte, so that a key typed after them stays for the shell.
  {
    auto t = std::make_unique<PtyTerm>(Scripted());
    const auto asked = WaitForSent(*t, kQueries);
    t->Send("\r");
    t->Pump(700 - MsSince(asked));
    EXPECT_FALSE(t->WaitExit(0).has_value());
    t->Send("\x1bP1$r2 q\x1b\\\x1b[6;1R\x1b[?62;22ck");
    ExpectCleanEnd(*t);
    EXPECT_LT(MsSince(asked), 1500);
    EXPECT_EQ("k", t->QueuedInput());
  }
  // A terminal that never answers holds the end until the queries are given up, a second after
  // they were sent.
  {
    auto t = std::make_unique<PtyTerm>(Scripted());
    const auto asked = WaitForSent(*t, kQueries);
    t->Send("\r");
    ExpectCleanEnd(*t);
    EXPECT_LT(MsSince(asked), 1800);
    EXPECT_EQ("", t->QueuedInput());
  }
}

TEST_F(Replies, ATerminalThatNeverAnswersHasItsQueriesGivenUp) {
  // A second after the queries went out they are given up: the Alt keys that start strings and
  // Shift-F3, which has a cursor report's shape, are keys as the key table takes them, and what
  // is typed after them arrives, Enter included.
  auto t = std::make_unique<PtyTerm>(Scripted());
  const auto asked = WaitForSent(*t, kQueries);
  ASSERT_TRUE(t->WaitForText(7, "Name of DIR.CAT to Check:")) << t->Screen();
  t->Pump(std::max(0, 1100 - MsSince(asked)));
  struct Key {
    const char* what;
    std::string bytes;
    bool beeps;
  };
  const Key keys[] = {{"alt-]", "\x1b]", false},       {"alt-_", "\x1b_", false},
                      {"alt-^", "\x1b^", false},       {"alt-shift-x", "\x1bX", true},
                      {"shift-f3", "\x1b[1;2R", true}, {"alt-shift-p", "\x1bP", true}};
  for (const auto& k : keys) {
    const std::size_t before = Beeps(*t);
    t->Send(k.bytes);
    t->Pump(150);
    EXPECT_EQ(before + (k.beeps ? 1 : 0), Beeps(*t)) << k.what;
  }
  for (const char* key : {"a", "b", "\r"}) {
    t->Send(key);
    t->Pump(100);
  }
  ExpectMissing(*t, "AB");
  EndAtThePrompt(*t);
  ExpectCleanEnd(*t);
}

TEST_F(Replies, AnAnswerThatComesAfterTheStartsWaitIsDroppedHoweverItIsCut) {
  // After the start's wait (the prompt is shown), the answers come: cut by a 100 ms gap inside
  // a cursor report, the device attributes or the cursor shape's reply, or malformed. Nothing of
  // them is typed: "AB" typed after them is the whole answer.
  struct Case {
    const char* what;
    std::string first;
    std::string rest; // after the gap
  };
  const Case cases[] = {
      {"a cursor report cut", "\x1bP1$r2 q\x1b\\\x1b[24;", "1R\x1b[?62;22c"},
      {"the device attributes cut", "\x1bP1$r2 q\x1b\\\x1b[24;1R\x1b[?62;", "22c"},
      {"the shape's reply cut", "\x1bP1$r", "2 q\x1b\\\x1b[24;1R\x1b[?62;22c"},
      {"a shape's reply without its end", "\x1bP1$r2 q", "\x1b[24;1R\x1b[?62;22c"},
      {"a cursor report without its column", "\x1b[24R", "\x1b[?62;22c"},
  };
  for (const auto& c : cases) {
    auto t = std::make_unique<PtyTerm>(Scripted());
    WaitForSent(*t, kQueries);
    ASSERT_TRUE(t->WaitForText(7, "Name of DIR.CAT to Check:")) << c.what << "\n" << t->Screen();
    const std::size_t beeps = Beeps(*t);
    t->Send(c.first);
    t->Pump(100);
    t->Send(c.rest);
    t->Pump(50);
    t->Send("AB\r");
    ExpectMissing(*t, "AB");
    EXPECT_EQ(kPromptRow + " AB", t->Row(7)) << c.what;
    // One beep: the alert's bell, for the missing name.
    EXPECT_EQ(beeps + 1, Beeps(*t)) << c.what;
    EndAtThePrompt(*t);
    ExpectCleanEnd(*t);
  }
}

TEST_F(Replies, ANameAndEnterTypedBeforeTheProgramTookTheTerminalAreTheAnswer) {
  // Typed while the shell started the program, Enter came through line mode as a LF: it is
  // Enter, and the check runs without another.
  Launch l = BaseLaunch();
  l.typedAhead = "dir.cat\r";
  PtyTerm t(l);
  ASSERT_TRUE(t.WaitForText(25, "Print Screen", 5000)) << t.Screen();
  t.Pump(100);
  t.Send("x");
  ExpectCleanEnd(t);
  EXPECT_EQ("x", t.QueuedInput());
}

} // namespace
} // namespace vant::e2e

/*
 * Runs the whole checker on a simulated machine and compares what it leaves behind: the screen,
 * the redirected output, the disk calls, the tones and the keys not yet read. Each run puts the
 * catalogue, the typed answer and any timed keys in place first, because RunProgram returns only
 * when the program has ended. Screens that were gone by then are looked up in the display's
 * recorded frames. Expected screens are built from the start screen plus extra rows, and expected
 * redirected output from one transcript. The last test checks the message texts and the place
 * format directly.
 */
#include "checker/program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "console/messages.h"
#include "console/program_end.h"
#include "platform/sim/sim_machine.h"
#include "rig.h"

namespace vant::test {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

const char* const kFive = FiveLines();

// Gives the start screen with the extra rows added after the three title rows; the first number in
// each pair is the screen row, counted from 1.
std::string StartScreenRows(std::vector<Expected> extra) {
  std::vector<Expected> rows = {
      {2, std::string(29, ' ') + "*** VANTORELLIS V1.0 ***"},
      {4, "  A utility for checking your DIR.CAT file before attempting to use BRAXEL 5.0"},
      {5, "                  (In other words, a utility for a utility!!!)"},
  };
  rows.insert(rows.end(), extra.begin(), extra.end());
  return Screen25(rows);
}

// 18 spaces and 26 characters of text, so the answer is echoed from column 45.
const std::string kPrompt = std::string(18, ' ') + "Name of DIR.CAT to Check: ";

TEST(Program, ATypicalRunShowsTheReportAndLeavesTheEndKey) {
  sim::SimMachine m;
  m.disk.WriteFile("DIR.CAT", kFive);
  m.keyboard.Type("dir.cat\r");
  // PressAt takes a point on the simulated clock, not a delay, so the time is added to NowNs().
  m.keyboard.PressAt(m.clock.NowNs() + 5 * kSecond, Key{'q', 0x10});
  const RunResult r = RunProgram(m.Get());
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ(0, r.stopSignal);
  std::vector<Expected> rows = FiveLineRows();
  rows.push_back(
      {25, "        ---> Press Any Key to End OR Print Screen to Print Error List <---"});
  const std::string expected = Screen25(rows);
  EXPECT_EQ(expected, m.display.Dump());
  EXPECT_EQ(1, m.session.begins);
  EXPECT_GE(m.session.restores, 1);
  // The key that ended the end prompt was not taken: it is still there for the next reader.
  EXPECT_TRUE(m.keyboard.KeyReady());
  EXPECT_EQ(Key({'q', 0x10}), m.keyboard.ReadKey());
  // The catalogue was opened once and closed at the end; nothing was written.
  int opens = 0;
  int closes = 0;
  for (const auto& c : m.disk.calls) {
    // rfind with position 0 can match only at the start of the entry, which makes it a prefix
    // test.
    opens += c.rfind("open ", 0) == 0 ? 1 : 0;
    closes += c.rfind("close ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(1, opens);
  EXPECT_EQ(1, closes);
  EXPECT_EQ(kFive, m.disk.ReadHostFile("DIR.CAT"));
  EXPECT_TRUE(m.streams.out.empty());
  // On a PC the low two bits of port 61h gate the timer to the speaker, so zero means the sound is
  // off at the end.
  EXPECT_EQ(0, m.ports.port61 & 0x03);
}

TEST(Program, TheShortEndPromptWhenNothingIsWrong) {
  sim::SimMachine m;
  m.disk.WriteFile("DIR.CAT", "a,b,c\r\n");
  m.keyboard.Type("dir.cat\r");
  m.keyboard.PressAt(m.clock.NowNs() + kSecond, Key{'q', 0x10});
  RunProgram(m.Get());
  EXPECT_EQ(std::string(24, ' ') + "---> Press Any Key to END <---", m.display.Trimmed(25));
}

// No characters, blanks alone and a lone quote each count as an empty answer, which ends the
// program without a second prompt.
TEST(Program, AnEmptyAnswerEndsAtOnce) {
  for (const char* answer : {"\r", "   \r", "\"\r"}) {
    sim::SimMachine m;
    m.keyboard.Type(answer);
    RunProgram(m.Get());
    // The echo is the answer without its carriage return: three blanks and a return are four
    // characters, so three are expected after the prompt.
    EXPECT_EQ(
        StartScreenRows({{7, kPrompt + std::string(answer).substr(0, std::strlen(answer) - 1)}}),
        m.display.Dump());
    EXPECT_EQ(8, m.display.Page().cursorRow);
    EXPECT_EQ(1, m.display.Page().cursorCol);
    EXPECT_TRUE(m.ports.Tones().empty()); // no tune
  }
}

TEST(Program, AMissingNameAlertsThenAsksAgain) {
  sim::SimMachine m;
  m.keyboard.Type("nofile\r");
  const std::int64_t start = m.clock.NowNs();
  // A pause of 55 ticks is about 3 s at the PC's 18.2 ticks a second, so this Enter finds the
  // pause over and answers the second prompt instead of cutting the pause short.
  m.keyboard.PressAt(start + 10 * kSecond, Key{0x0D, 0x1C});
  // Look at the screen while the pause runs, through the tune's end.
  RunProgram(m.Get());
  // The tune: four notes of one tick each, after a wait for a tick boundary.
  const auto tones = m.ports.Tones();
  ASSERT_EQ(4u, tones.size());
  // The PC timer counts at 1,193,182 Hz, so 1805 gives about 661 Hz and 2275 about 524 Hz: two
  // pitches in turn.
  const std::uint16_t divisors[] = {1805, 2275, 1805, 2275};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(divisors[i], tones[i].divisor);
    const std::uint64_t t0 = TickClock::TickAt(tones[i].startNs);
    // Compares tick numbers, not nanoseconds, so a note passes if it ends in the tick after the
    // one it started in.
    EXPECT_EQ(1u, TickClock::TickAt(tones[i].endNs) - t0);
  }
  // The wait lasted 55 ticks after the message; then rows 7 and 8 were wiped and the prompt
  // came again, where the Enter at 10 s ended the program.
  const std::string expected = StartScreenRows({{7, kPrompt}});
  EXPECT_EQ(expected, m.display.Dump());
  // While the pause ran, the message stood under the answer.
  bool seen = false;
  // The message is wiped before the run ends, so the final screen can't show it; the recorded
  // frames are searched instead. The echo keeps the typed case while the message has the name in
  // capitals.
  for (const auto& f : m.display.frames) {
    seen = seen || f == StartScreenRows({{7, kPrompt + "nofile"},
                                         {8, std::string(18, ' ') + "NOFILE does NOT exist!"}});
  }
  EXPECT_TRUE(seen);
}

TEST(Program, TheMissingNameMessageAndAKeyThatEndsThePause) {
  sim::SimMachine m;
  m.keyboard.Type("nofile\r");
  const std::int64_t start = m.clock.NowNs();
  // "x" during the pause ends it and becomes the first character of the next answer; then
  // Enter, a missing "x" again, and an empty answer at the third prompt.
  m.keyboard.PressAt(start + kSecond, Key{'x', 0x2D});
  // At 2 s this Enter submits "x" and starts the second alert. The Enter at 3 s falls inside that
  // pause, ends it, and is itself taken as the empty third answer.
  m.keyboard.PressAt(start + 2 * kSecond, Key{0x0D, 0x1C});
  m.keyboard.PressAt(start + 3 * kSecond, Key{0x0D, 0x1C});
  RunProgram(m.Get());
  // The second prompt took "x" as typed: the second message names it.
  EXPECT_GE(m.clock.NowNs() - start, 3 * kSecond);
  EXPECT_LT(m.clock.NowNs() - start, 3 * kSecond + 4 * kSecond);
  // Four notes for each alert, so two alerts give eight.
  EXPECT_EQ(8u, m.ports.Tones().size()); // two alerts
  EXPECT_EQ(StartScreenRows({{7, kPrompt}}), m.display.Dump());
  bool seen = false;
  for (const auto& f : m.display.frames) {
    seen = seen || f == StartScreenRows(
                            {{7, kPrompt + "x"}, {8, std::string(18, ' ') + "X does NOT exist!"}});
  }
  EXPECT_TRUE(seen);
}

TEST(Program, ACommaInTheAnswerAsksAgainUnderRedoFromStart) {
  sim::SimMachine m;
  // The first return submits "a,b", which the comma makes invalid; the second gives the repeated
  // prompt an empty answer and so ends the run. The repeated prompt stands at the left edge,
  // without the 18 spaces of kPrompt.
  m.keyboard.Type("a,b\r\r");
  RunProgram(m.Get());
  EXPECT_EQ(StartScreenRows(
                {{7, kPrompt + "a,b"}, {9, "Redo from start"}, {10, "Name of DIR.CAT to Check:"}}),
            m.display.Dump());
}

TEST(Program, ARunTimeErrorIsReportedOnTheClearedScreen) {
  sim::SimMachine m;
  m.disk.WriteFile("DIR.CAT", kFive);
  m.disk.vanishOnOpen = "DIR.CAT"; // found by the test, gone by the open
  m.keyboard.Type("dir.cat\r");
  m.keyboard.PressAt(m.clock.NowNs() + 2 * kSecond, Key{'z', 0x2C});
  RunProgram(m.Get());
  const std::string line = m.display.Trimmed(2);
  EXPECT_EQ("", m.display.Trimmed(1));
  // The text is 45 characters and the place nine, 54 in all. It is an ASSERT because positions up
  // to 53 are read below.
  ASSERT_EQ(std::string("File not found in module VORANDE  at address ").size() + 9, line.size())
      << line;
  EXPECT_EQ("File not found in module VORANDE  at address ", line.substr(0, 45));
  EXPECT_EQ(':', line[49]);
  // Four digits on each side of the colon at 49; a hex digit that is not lower case must be 0-9 or
  // A-F.
  for (std::size_t i : {45u, 46u, 47u, 48u, 50u, 51u, 52u, 53u}) {
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(line[i])) && !std::islower(line[i]))
        << line;
  }
  EXPECT_EQ("", m.display.Trimmed(3));
  EXPECT_EQ("Hit any key to return to system", m.display.Trimmed(4));
  EXPECT_EQ(5, m.display.Page().cursorRow);
  EXPECT_EQ(1, m.display.Page().cursorCol);
  // The key was read and dropped by the notice.
  EXPECT_FALSE(m.keyboard.KeyReady());
  EXPECT_GE(m.keyboard.flushes, 1);
}

TEST(Program, TheSameCallSiteGivesTheSamePlaceInEveryRun) {
  // The place: the last nine characters of the report line.
  auto openFailure = [] {
    // Each call builds its own machine, so equal places can't come from state left by an earlier
    // run.
    sim::SimMachine m;
    m.disk.WriteFile("DIR.CAT", kFive);
    m.disk.vanishOnOpen = "DIR.CAT";
    m.keyboard.Type("dir.cat\r");
    m.keyboard.PressAt(m.clock.NowNs() + 2 * kSecond, Key{'z', 0x2C});
    RunProgram(m.Get());
    return m.display.Trimmed(2);
  };
  auto promptFailure = [] {
    sim::SimMachine m;
    m.streams.stdinConsole = false;
    // There is no line end, so the input runs out in the middle of the answer. Standard output is
    // still the console, which puts the report on the display, on the row under the prompt.
    m.streams.in = "dir";
    RunProgram(m.Get());
    return m.display.Trimmed(8);
  };
  const std::string first = openFailure();
  EXPECT_EQ(first, openFailure());
  const std::string other = promptFailure();
  EXPECT_EQ(other, promptFailure());
  EXPECT_EQ("Input past end of file in module VORANDE  at address ", other.substr(0, 53));
  // Without this check, a place that was the same for every error would pass the two comparisons
  // above.
  EXPECT_NE(first.substr(first.size() - 9), other.substr(other.size() - 9));
}

TEST(Program, CtrlCAtThePromptShowsBreakAndEnds) {
  sim::SimMachine m;
  m.keyboard.Type("abc\x03");
  m.keyboard.PressAt(m.clock.NowNs() + 2 * kSecond, Key{'z', 0x2C});
  RunProgram(m.Get());
  EXPECT_EQ(kPrompt + "abc*Break*", m.display.Trimmed(7));
  EXPECT_EQ("Hit any key to return to system", m.display.Trimmed(8));
  EXPECT_EQ(9, m.display.Page().cursorRow);
  EXPECT_EQ(1, m.display.Page().cursorCol);
}

TEST(Program, CtrlBreakDuringThePauseBreaksAtTheNextPrompt) {
  sim::SimMachine m;
  m.keyboard.Type("nofile\r");
  // The break does not show during the pause. It is held until the prompt is back on row 7, so
  // *Break* follows the prompt with no typed text between.
  m.keyboard.PressAt(m.clock.NowNs() + kSecond, Key{0x00, scan::kCtrlBreak});
  m.keyboard.PressAt(m.clock.NowNs() + 5 * kSecond, Key{'z', 0x2C});
  RunProgram(m.Get());
  EXPECT_EQ(kPrompt + "*Break*", m.display.Trimmed(7));
}

// The expected standard output of a run with both standard handles redirected.
std::string Transcript(bool problems) {
  const std::string crlf = "\r\n";
  const std::string dashes(78, '-');
  std::string t;
  // The title, the prompt and the end prompt are indented on the screen but start at the left edge
  // here; leading spaces that remain belong to the text itself.
  t += "*** VANTORELLIS V1.0 ***" + crlf + crlf;
  t += "  A utility for checking your DIR.CAT file before attempting to use BRAXEL 5.0" + crlf;
  t += "                  (In other words, a utility for a utility!!!)" + crlf;
  t += std::string(36, ' ') + crlf + std::string(60, ' ') + crlf;
  t += "Name of DIR.CAT to Check: dir.cat" + crlf;
  t += "BRAXEL (v5.0) DIR.CAT CHECKER!" + crlf + dashes + crlf + dashes + crlf;
  if (problems) {
    t += "  Line Number:  1 of DIR.CAT checks out OK!" + crlf;
    t += "      Remove the  1 Extra Comma(s) in Line:  2 to fix problem - # 1 !" + crlf;
    t += "  Line Number:  3 of DIR.CAT checks out OK!" + crlf;
    t += "      Remove the -2 Extra Comma(s) in Line:  4 to fix problem - # 2 !" + crlf;
    t += "      Remove the -1 Extra Comma(s) in Line:  5 to fix problem - # 3 !" + crlf;
    // The total of -2 equals the sum of the three counts above, 1 - 2 - 1, and not the number of
    // problem lines, which is 3.
    t += dashes + crlf + dashes + " Fix the -2" + crlf;
    t += " problem(s) with DIR.CAT before using TARNSET" + crlf;
    // No line end follows either end prompt, so the output must stop right after the arrow.
    t += "---> Press Any Key to End OR Print Screen to Print Error List <---";
  } else {
    t += "  Line Number:  1 of DIR.CAT checks out OK!" + crlf;
    t += dashes + crlf + dashes + "  " + crlf;
    t += "DIR.CAT checks out OK!... No Problem here!" + crlf;
    t += "---> Press Any Key to END <---";
  }
  return t;
}

TEST(Program, StreamModeWritesTheWholeTranscriptToStandardOutput) {
  for (bool keyboard : {true, false}) {
    for (bool problems : {true, false}) {
      sim::SimMachine m;
      m.disk.WriteFile("DIR.CAT", problems ? kFive : "a,b,c\r\n");
      m.streams.stdoutConsole = false;
      m.streams.stdinConsole = false;
      m.streams.in = "dir.cat\n";
      // Without a keyboard no key can ever come, so the run must end by itself, and with the same
      // output as when a key is pressed.
      m.keyboard.noKeyboard = !keyboard;
      if (keyboard) m.keyboard.PressAt(m.clock.NowNs() + kSecond, Key{'q', 0x10});
      const RunResult r = RunProgram(m.Get());
      EXPECT_EQ(0, r.exitCode);
      EXPECT_EQ(Transcript(problems), m.streams.out) << keyboard << problems;
    }
  }
}

TEST(Program, StreamModeReportGoesToTheFileWithoutNotice) {
  sim::SimMachine m;
  m.disk.WriteFile("DIR.CAT", kFive);
  m.disk.vanishOnOpen = "DIR.CAT";
  m.streams.stdoutConsole = false;
  m.keyboard.Type("dir.cat\r");
  RunProgram(m.Get());
  const std::string& out = m.streams.out;
  const std::size_t at = out.find("\r\nFile not found in module VORANDE  at address ");
  ASSERT_NE(std::string::npos, at) << out;
  // The match starts at the CR LF before the report: 2 for that, 54 for the line and 2 for its own
  // line end.
  EXPECT_EQ(at + 2 + 54 + 2, out.size()); // the report line and its CR LF end the output
  EXPECT_EQ(std::string::npos, out.find("Hit any key"));
}

TEST(Program, RedirectedInputThatRunsOutIsError62) {
  sim::SimMachine m;
  m.streams.stdinConsole = false;
  m.streams.in = "dir.c";
  RunProgram(m.Get());
  EXPECT_EQ("Input past end of file in module VORANDE  at address ",
            m.display.Trimmed(8).substr(0, 53));
}

TEST(Program, TooOldADosOrTooLittleMemoryEndsBeforeTheSession) {
  struct Case {
    const char* what;
    std::optional<DosVersion> version; // unset: the machine's own
    std::optional<std::size_t> stringSpace;
    const char* typed;
    std::optional<int> exitCode; // unset: not checked
    std::optional<std::string> out;
    // Unset for the memory case, so that row makes no claim about whether the session began.
    std::optional<int> begins;
  };
  // An empty string for out demands that nothing was written, while {} skips the check. The
  // version rows stand on both sides of the limits: 1.10 ends silently, 2.0 with a message, and
  // 2.10 runs, where the typed return ends it at the prompt.
  const Case cases[] = {
      {"DOS 1 ends without a word", DosVersion{1, 10}, {}, "", 0, "", 0},
      {"DOS 2.0", DosVersion{2, 0}, {}, "", 0, "\r\nRequires DOS 2.10 or later\r\n", 0},
      {"too little string space", {}, 100, "", 0, "\r\nOut of memory\r\n", {}},
      {"DOS 2.10 is enough", DosVersion{2, 10}, {}, "\r", {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimMachine m;
    if (c.version) m.disk.version = *c.version;
    if (c.stringSpace) m.Get().stringSpace = *c.stringSpace;
    m.keyboard.Type(c.typed);
    const RunResult r = RunProgram(m.Get());
    if (c.exitCode) {
      EXPECT_EQ(*c.exitCode, r.exitCode);
    }
    if (c.out) {
      EXPECT_EQ(*c.out, m.streams.out);
    }
    if (c.begins) {
      EXPECT_EQ(*c.begins, m.session.begins);
    }
  }
}

TEST(Program, AStopFromTheHostPutsEverythingBack) {
  std::string bytes;
  // 20,000 lines of 7 bytes make 140,000 bytes, long enough that the check is still under way when
  // the stop comes at the second poll.
  for (int i = 0; i < 20000; ++i) bytes += "a,b,c\r\n";
  sim::SimMachine m;
  m.disk.WriteFile("DIR.CAT", bytes);
  m.keyboard.Type("dir.cat\r");
  m.host.stopAtPoll = 2;
  const RunResult r = RunProgram(m.Get());
  EXPECT_EQ(15, r.stopSignal);
  EXPECT_GE(m.session.restores, 1);
  // The catalogue must be closed even on a stop, and as the last disk call. DOS keeps handles 0 to
  // 4 for the standard devices, so 5 is the first one a program gets.
  EXPECT_EQ("close 5", m.disk.calls.back());
  EXPECT_EQ("", m.display.Trimmed(25));
}

TEST(Messages, KnownNumbersGiveTheirTextOthersUnprintableError) {
  EXPECT_EQ("File not found", MessageText(0x1035));
  EXPECT_EQ("Redo from start", MessageText(0x8000));
  EXPECT_EQ(" at address ", MessageText(0x800C));
  EXPECT_EQ("Unprintable error", MessageText(0x1099));
  EXPECT_EQ("Unprintable error", MessageText(0xFFFF));
  EXPECT_EQ("Out of memory", MessageText(0x9802));
  EXPECT_FALSE(MessagesForTest::Has(0x1001));
  // Both halves are padded to four capital hex digits, so 0xFF becomes 00FF. This fixed width
  // gives the nine characters that the tests above cut from the report line.
  EXPECT_EQ("12AB:00FF", FormatPlace(Place{0x12AB, 0x00FF}));
}

} // namespace
} // namespace vant::test

/*
 * Runs LineEntry against a simulated keyboard, screen and clock, both for whole answers and for
 * timed waits. The keys are queued before the call that reads them, some for a later moment of the
 * simulated clock. PromptLine shows the prompt and reads until an answer is accepted, then
 * StoreInputString puts the value into a Str. The wait tests measure how far WaitKeyOrSeconds
 * moves the clock and check which keys are left for the next reader.
 */
#include "console/line_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim_machine.h"

namespace vant {
namespace {

// In nanoseconds, the unit of NowNs and PressAt.
constexpr std::int64_t kSecond = 1'000'000'000;

TEST(EntryGroups, TypedAheadKeysGoIntoTheLineSixteenAtATime) {
  // 250 characters, then 20 typed ahead: the first 16 arrive as one group, which would pass
  // 255 and is dropped whole with a beep; the last 4 then fit.
  sim::SimMachine m;
  StringSpace strings(1 << 16);
  Screen screen(m.display, m.streams, true);
  LineEntry entry(screen, m.keyboard, m.streams, strings, m.clock);
  m.keyboard.Type(std::string(250, 'a'));
  // Arriving 1 ms later keeps these 20 keys apart from the first 250.
  m.keyboard.TypeAt(m.clock.NowNs() + 1'000'000, std::string(20, 'b') + "\r");
  screen.SetCursor(1, 1);
  entry.PromptLine("", InputDescriptor{});
  Str value(strings);
  entry.StoreInputString(value, 0);
  EXPECT_EQ(std::string(250, 'a') + "bbbb", value.View());
  // The dropped group costs one beep, not one for each of its 16 characters.
  EXPECT_EQ(1, m.display.beeps_);
}

// Runs one entry with the keys of `typed` (then "ok\r" for a Redo) and gives the value, with
// "REDO:" in front when a Redo came first.
std::string Entry(const std::string& typed, std::size_t space = 1 << 16) {
  sim::SimMachine m;
  StringSpace strings(space);
  Screen screen(m.display, m.streams, true);
  LineEntry entry(screen, m.keyboard, m.streams, strings, m.clock);
  // "ok" is queued in every case, so that a Redo finds an answer. When the first answer is
  // accepted it stays unread.
  m.keyboard.Type(typed + "\rok\r");
  screen.SetCursor(7, 19);
  entry.PromptLine("Name: ", InputDescriptor{});
  Str value(strings);
  entry.StoreInputString(value, 0);
  entry.EndStatement();
  // Copies the text out, since the string space goes away on return.
  std::string out(value.View());
  for (int r = 1; r <= 25; ++r) {
    if (m.display.Trimmed(r) == "Redo from start") {
      // Both failures end in the same Redo line, so the row above it tells lack of string space
      // from a badly formed answer.
      std::string before = m.display.Trimmed(r - 1);
      return (before == "Out of string space" ? "NOROOM:" : "REDO:") + out;
    }
  }
  return out;
}

TEST(Splitting, TheValueIsTheTrimmedOrQuotedText) {
  struct Case {
    std::string typed;
    std::string value;
  };
  // Outside quotes, blanks at both ends go and a comma makes a second item, even with nothing
  // after it as in "x,". Inside quotes both are kept. A missing closing quote is accepted, but
  // after a closing quote only blanks may follow.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"\"", ""},
      {"dir.cat", "dir.cat"},
      {"  DiR.cat  ", "DiR.cat"},
      {"\"a,b\"", "a,b"},
      {"\" a b \"", " a b "},
      {"\"abc", "abc"},
      {"\"x\"   ", "x"},
      {"\tx", "x"},
      {"x\t", "x"}, // Tab puts blanks into the line, which the splitting then trims
      {"a,b", "REDO:ok"},
      {"x,", "REDO:ok"},
      {"\"x\" y", "REDO:ok"},
      {"\"x\",", "REDO:ok"},
  };
  for (const auto& c : cases) {
    // PrintToString shows tabs and quotes in the typed text as escapes.
    EXPECT_EQ(c.value, Entry(c.typed)) << testing::PrintToString(c.typed);
  }
  // 40 characters cannot fit in a space of 20 bytes. Only the 7 characters of the mark are
  // compared, not the value after it.
  EXPECT_EQ("NOROOM:", Entry(std::string(40, 'a'), 20).substr(0, 7));
}

TEST(Splitting, ACommaInTheAnswerShowsRedoFromStartAndAsksAgain) {
  sim::SimMachine m;
  StringSpace strings(1 << 16);
  Screen screen(m.display, m.streams, true);
  LineEntry entry(screen, m.keyboard, m.streams, strings, m.clock);
  m.keyboard.Type("a,b\rok\r");
  screen.SetCursor(7, 19);
  entry.PromptLine("Name of DIR.CAT to Check: ", InputDescriptor{});
  // PromptLine has gone through both answers by now, without StoreInputString. The first prompt
  // starts at column 19, after 18 blanks.
  EXPECT_EQ(std::string(18, ' ') + "Name of DIR.CAT to Check: a,b", m.display.Trimmed(7));
  EXPECT_EQ("", m.display.Trimmed(8));
  EXPECT_EQ("Redo from start", m.display.Trimmed(9));
  // The repeated prompt starts at column 1, not at the column of the first one.
  EXPECT_EQ("Name of DIR.CAT to Check: ok", m.display.Trimmed(10));
  EXPECT_EQ(11, screen.Row());
  EXPECT_EQ(1, screen.Col());
}

TEST(Compare, StringsCompareAsUnsignedBytes) {
  EXPECT_EQ(0, CompareStrings("", ""));
  EXPECT_GT(CompareStrings(" ", ""), 0);
  EXPECT_LT(CompareStrings("ab", "abc"), 0);
  // As signed chars 0x80 would be negative and come before "a"; as bytes it is 128 against 97.
  EXPECT_GT(CompareStrings("\x80", "a"), 0);
  EXPECT_LT(CompareStrings("A", "a"), 0);
}

TEST(Waits, SecondsBecomeWholeTimerTicks) {
  // The counts fit about 18.2 ticks a second, rounded to the nearest: 3 seconds give 54.6 and so
  // 55, while 2 give 36.4 and so 36.
  EXPECT_EQ(18u, LineEntry::WaitTicksFor(1));
  EXPECT_EQ(36u, LineEntry::WaitTicksFor(2));
  EXPECT_EQ(55u, LineEntry::WaitTicksFor(3));
  EXPECT_EQ(73u, LineEntry::WaitTicksFor(4));
  EXPECT_EQ(91u, LineEntry::WaitTicksFor(5));
  EXPECT_EQ(182u, LineEntry::WaitTicksFor(10));
}

class WaitTest : public ::testing::Test {
 protected:
  sim::SimMachine m;
  StringSpace strings{1 << 16};
  Screen screen{m.display, m.streams, true};
  // Declared last because it is built from all the members above.
  LineEntry entry{screen, m.keyboard, m.streams, strings, m.clock};
};

TEST_F(WaitTest, ThreeSecondsAreFiftyFiveTicks) {
  const std::uint64_t t0 = m.clock.TickCount();
  entry.WaitKeyOrSeconds(3);
  EXPECT_EQ(55u, m.clock.TickCount() - t0);
}

TEST_F(WaitTest, AKeyEndsTheWaitAndStaysForTheNextReader) {
  const std::int64_t start = m.clock.NowNs();
  m.keyboard.PressAt(start + kSecond, Key{'x', 0x2D});
  entry.WaitKeyOrSeconds(3);
  // The wait ends at the very moment of the press, two seconds early.
  EXPECT_EQ(start + kSecond, m.clock.NowNs());
  EXPECT_EQ(Key({'x', 0x2D}), m.keyboard.ReadKey());
}

TEST_F(WaitTest, AKeyPressedBeforeTheWaitDoesNotEndIt) {
  m.keyboard.Type("y");
  const std::uint64_t t0 = m.clock.TickCount();
  entry.WaitKeyOrSeconds(3);
  // A key already waiting must not shorten the wait, and it is still there to be read afterwards.
  EXPECT_EQ(55u, m.clock.TickCount() - t0);
  EXPECT_EQ(Key({'y', 0}), m.keyboard.ReadKey());
}

TEST_F(WaitTest, APressWithoutACharacterEndsIt) {
  const std::int64_t start = m.clock.NowNs();
  // The false makes this a press that leaves no key to read, yet it must end a wait that has no
  // time limit.
  m.keyboard.PressAt(start + kSecond, Key{0, 0x2A}, false); // Shift alone
  entry.WaitKeyOrSeconds(0);
  EXPECT_EQ(start + kSecond, m.clock.NowNs());
  EXPECT_FALSE(m.keyboard.KeyReady());
}

TEST_F(WaitTest, CountsOutsideTheRangeWaitForAKeyOnly) {
  for (std::int32_t s : {0, -1, 131072, INT32_MIN}) {
    const std::int64_t start = m.clock.NowNs();
    m.keyboard.PressAt(start + 100 * kSecond, Key{'k', 0x25});
    entry.WaitKeyOrSeconds(s);
    EXPECT_EQ(start + 100 * kSecond, m.clock.NowNs()) << s;
    // Takes the key out, so that the next count starts with an empty keyboard.
    m.keyboard.ReadKey();
  }
  // 131071 is still a timed wait.
  const std::uint64_t t0 = m.clock.TickCount();
  // With no keyboard no press can cut the wait short, so the full tick count has to pass.
  m.keyboard.noKeyboard = true;
  entry.WaitKeyOrSeconds(131071);
  EXPECT_EQ(LineEntry::WaitTicksFor(131071), m.clock.TickCount() - t0);
}

TEST_F(WaitTest, WithoutAKeyboardAKeyWaitEndsAtOnce) {
  m.keyboard.noKeyboard = true;
  const std::int64_t start = m.clock.NowNs();
  // A wait for a key alone could never end here, so it returns without moving the clock. The timed
  // wait below still runs its 55 ticks.
  entry.WaitKeyOrSeconds(0);
  EXPECT_EQ(start, m.clock.NowNs());
  const std::uint64_t t0 = m.clock.TickCount();
  entry.WaitKeyOrSeconds(3);
  EXPECT_EQ(55u, m.clock.TickCount() - t0);
}

} // namespace
} // namespace vant

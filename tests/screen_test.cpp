/*
 * Drives a Screen by direct calls on a simulated machine and compares the cursor, the text window
 * and the character grid with tables of expected results. Most tests share a fixture whose screen
 * writes to the display; each case first puts the window and cursor in a known state, since a case
 * inherits what the one before left behind. The two stream tests build their own Screen with
 * console output off, where text is held until a flush and then compared byte for byte with what
 * the simulated stream received.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "console/strings.h"
#include "platform/sim/sim_machine.h"
#include "tests/seams.h"

namespace vant {
namespace {

class ScreenTest : public ::testing::Test {
 protected:
  // Fills every cell with a mark so that blanking and scrolling show.
  void Mark() {
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        // Each of the 25 rows gets its own letter, row 1 'A', row 24 'X' and row 25 'Y', so a
        // moved row can be told from one that stayed.
        m.display.Page().At(r, c).ch = static_cast<std::uint8_t>('A' + (r - 1) % 26);
      }
    }
  }
  // Gives the error number of a RuntimeError, or nullopt when op succeeds. Callers compare
  // value_or(0) with the expected number, so an operation that wrongly succeeds shows up as 0.
  // Other exceptions pass through and fail the test.
  std::optional<int> Fails(const std::function<void()>& op) {
    try {
      op();
    } catch (const RuntimeError& e) {
      return e.error;
    }
    return std::nullopt;
  }
  std::string Row(int r) { return m.display.Trimmed(r); }

  // Must stay ahead of screen, which is constructed from this machine's display and streams;
  // members are initialized in the order of declaration.
  sim::SimMachine m;
  Screen screen{m.display, m.streams, true};
  StringSpace strings{1 << 16};
};

TEST_F(ScreenTest, ClearScreenBlanksWindowAndLastRowOnly) {
  Mark();
  screen.ClearScreen();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ("", Row(r)) << r;
  EXPECT_EQ(1, screen.Row());
  EXPECT_EQ(1, screen.Col());

  Mark();
  // With rows 6 to 23 as the window, rows 1 to 5 and 24 must keep their letters. Row 25 lies
  // outside the window too, yet is blanked.
  screen.SetTextWindow(6, 23);
  screen.ClearScreen();
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(std::string(80, static_cast<char>('A' + r - 1)), Row(r));
  for (int r = 6; r <= 23; ++r) EXPECT_EQ("", Row(r)) << r;
  EXPECT_EQ(std::string(80, 'X'), Row(24));
  EXPECT_EQ("", Row(25));
  EXPECT_EQ(6, screen.Row());
  EXPECT_EQ(1, screen.Col());
}

TEST_F(ScreenTest, WindowOperationsPlaceTheCursor) {
  screen.LocateCursor(10, 10);
  screen.SetTextWindow(5, 7);
  EXPECT_EQ(5, screen.Row());
  // Row 6 is already inside the window, so setting the same window again shows that the cursor
  // goes to the top row regardless, and to column 1.
  screen.LocateCursor(6, 30);
  screen.SetTextWindow(5, 7);
  EXPECT_EQ(5, screen.Row());
  EXPECT_EQ(1, screen.Col());
  screen.ResetTextWindow();
  EXPECT_EQ(1, screen.WindowTop());
  EXPECT_EQ(25, screen.WindowBottom());
  EXPECT_EQ(1, screen.Row());
  EXPECT_EQ(1, screen.Col());
}

TEST_F(ScreenTest, RefusalsFailWithError5AndChangeNothing) {
  struct Case {
    int top, bottom;             // the window in force
    std::optional<int> row, col; // LocateCursor's arguments
    bool ok;
  };
  // Row 25 is accepted whatever the window, while row 24 is refused under window 6 to 23. An
  // absent row keeps the current one, but the column is still checked against 1 to 80.
  const Case cases[] = {
      {6, 23, 24, 1, false},
      {6, 23, 25, 1, true},
      {6, 23, 5, 1, false},
      {6, 23, 6, 1, true},
      {6, 23, 23, 80, true},
      {6, 23, 0, 1, false},
      {6, 23, 26, 1, false},
      {6, 23, 256, 1, false},
      {1, 24, 10, 0, false},
      {1, 24, 10, 81, false},
      {1, 25, 10, 81, false},
      {1, 24, -1, 1, false},
      {6, 23, std::nullopt, 19, true},
      {6, 23, std::nullopt, 0, false},
      {1, 24, 25, 80, true},
  };
  for (const auto& c : cases) {
    screen.SetTextWindow(c.top, c.bottom);
    // Comes after SetTextWindow, which moves the cursor itself. Row top + 1, column 3 is then the
    // place a refused call must leave untouched.
    screen.SetCursor(c.top + 1, 3);
    const auto err = Fails([&] { screen.LocateCursor(c.row, c.col); });
    if (c.ok) {
      EXPECT_FALSE(err) << c.top << "-" << c.bottom << " " << c.row.value_or(-99) << ","
                        << c.col.value_or(-99);
    } else {
      EXPECT_EQ(5, err.value_or(0))
          << c.top << "-" << c.bottom << " " << c.row.value_or(-99) << "," << c.col.value_or(-99);
      EXPECT_EQ(c.top + 1, screen.Row());
      EXPECT_EQ(3, screen.Col());
    }
  }
  // The column alone keeps the cursor's row, even below the window.
  screen.SetTextWindow(6, 23);
  screen.LocateCursor(25, 1);
  screen.LocateCursor(std::nullopt, 19);
  EXPECT_EQ(25, screen.Row());
  EXPECT_EQ(19, screen.Col());

  // One window for each refusal: top below 1, top under the bottom row, bottom past 25, and a
  // negative top. Window 2 to 20 must survive all of them.
  const int windows[][2] = {{0, 5}, {6, 5}, {1, 26}, {-1, 3}};
  screen.SetTextWindow(2, 20);
  for (const auto& w : windows) {
    EXPECT_EQ(5, Fails([&] { screen.SetTextWindow(w[0], w[1]); }).value_or(0));
    EXPECT_EQ(2, screen.WindowTop());
    EXPECT_EQ(20, screen.WindowBottom());
  }
}

TEST_F(ScreenTest, ATextThatDoesNotFitTheRowStartsOnTheNext) {
  struct Case {
    int col;
    std::size_t length;
    int endRow, endCol; // where the cursor stands after the text, which starts on row 10
  };
  // A text stays on the row if start column + length - 1 is at most 80: 45 + 36 - 1 = 80 stays, 71
  // + 11 - 1 = 81 moves to row 11 and ends at column 12. Column 81 means a full row whose wrap is
  // still pending. From column 1 nothing is gained by moving, so 85 characters fill row 10 and put
  // 5 on row 11.
  const Case cases[] = {
      {45, 36, 10, 81}, {71, 10, 10, 81}, {71, 11, 11, 12}, {22, 59, 10, 81}, {22, 60, 11, 61},
      {1, 80, 10, 81},  {1, 85, 11, 6},   {81, 1, 11, 2},   {30, 0, 10, 30},
  };
  for (const auto& c : cases) {
    screen.ClearScreen();
    // SetCursor is used because one case starts at column 81, which LocateCursor refuses.
    screen.SetCursor(10, c.col);
    screen.WriteText(std::string(c.length, 'x'), false);
    EXPECT_EQ(c.endRow, screen.Row()) << c.col << "+" << c.length;
    EXPECT_EQ(c.endCol, screen.Col()) << c.col << "+" << c.length;
  }
  // A text ending in column 80, then a line end: one line end, no empty row.
  screen.ClearScreen();
  // The 36 characters fill columns 45 to 80 and leave the wrap pending. The line end must use up
  // that wrap, giving row 8 and not row 9.
  screen.LocateCursor(7, 45);
  screen.WriteText(std::string(36, 'x'), true);
  EXPECT_EQ(8, screen.Row());
  EXPECT_EQ(1, screen.Col());
  EXPECT_EQ(std::string(44, ' ') + std::string(36, 'x'), m.display.Row(7));
  // An empty text with a line end at column 81 moves on once.
  screen.LocateCursor(3, 80);
  screen.WriteText("x", false);
  screen.WriteText("", true);
  EXPECT_EQ(4, screen.Row());
  // Free-format numbers go by the fit rule too.
  screen.LocateCursor(3, 78);
  screen.WriteNumber(5);
  EXPECT_EQ(3, screen.Row());
  screen.LocateCursor(3, 78);
  // The three characters of -10 would just fit in columns 78 to 80. The move to row 4 shows that a
  // free-format number also needs room for a blank after it.
  screen.WriteNumber(-10);
  EXPECT_EQ(4, screen.Row());
  EXPECT_EQ("-10", Row(4));
}

TEST_F(ScreenTest, LineEndOnEachKindOfRow) {
  struct Case {
    int top, bottom, row;
    int endRow;
    bool scrolls;
  };
  // On the window's bottom row or on row 25 the window scrolls and the cursor lands on its bottom
  // row; elsewhere it just goes down one. So under window 6 to 23, row 24 leads to 25 without a
  // scroll, but row 25 leads back to 23 with one.
  const Case cases[] = {
      {6, 23, 12, 13, false}, {6, 23, 23, 23, true}, {6, 23, 24, 25, false}, {6, 23, 25, 23, true},
      {1, 25, 25, 25, true},  {1, 24, 25, 24, true}, {6, 23, 3, 4, false},   {5, 5, 5, 5, true},
  };
  for (const auto& c : cases) {
    Mark();
    screen.SetTextWindow(c.top, c.bottom);
    screen.SetCursor(c.row, 40);
    // The count runs on from case to case, so only its change tells whether this line end
    // scrolled.
    const auto before = screen.ScrollCount();
    screen.LineEnd();
    EXPECT_EQ(c.endRow, screen.Row()) << c.top << "-" << c.bottom << " at " << c.row;
    EXPECT_EQ(1, screen.Col());
    EXPECT_EQ(c.scrolls, screen.ScrollCount() != before) << c.row;
    if (c.scrolls) {
      // Only the window moved: its top row took the row below, its bottom row is blank.
      if (c.bottom > c.top) {
        // Row top + 1 was marked with 'A' + top, so for top 6 the letter 'G' must now stand in row
        // 6. A window of one row has no row below to take, hence the condition.
        EXPECT_EQ(std::string(80, static_cast<char>('A' + c.top % 26)), Row(c.top));
      }
      EXPECT_EQ("", Row(c.bottom));
      if (c.top > 1) {
        EXPECT_EQ(std::string(80, static_cast<char>('A' + c.top - 2)), Row(c.top - 1));
      }
      if (c.bottom < 25) {
        EXPECT_EQ(std::string(80, 'Y'), Row(25));
      }
    }
  }
}

TEST_F(ScreenTest, ControlBytesMoveTheCursorOrShowAsGlyphs) {
  struct Case {
    std::string text;
    int top, bottom, row, col; // window and start
    int endRow, endCol;
    const char* rowText; // what the start row shows afterwards (nullptr: not checked)
  };
  // A tab goes to the next of columns 9, 17 and so on: after "a" it runs from column 2 to 9, and
  // "b" ends at column 10. At column 81 the pending wrap happens first, giving row 4, column 9.
  // Cursor moves stop at the window's edges, and 1Fh on row 25 stays there. CR and LF each make a
  // whole line end.
  const Case cases[] = {
      {"a\tb", 1, 24, 3, 1, 3, 10, "a       b"},
      {"\t", 1, 24, 3, 9, 3, 17, nullptr},
      {"\t", 1, 24, 3, 81, 4, 9, nullptr},
      {"ab\x0b", 5, 7, 6, 10, 5, 1, nullptr},
      {"x\x1c", 1, 24, 3, 5, 3, 7, nullptr},
      {"\x1c", 1, 24, 3, 80, 4, 1, nullptr},
      {"\x1c", 1, 24, 24, 80, 24, 80, nullptr},
      {"\x1d", 1, 24, 3, 1, 2, 80, nullptr},
      {"\x1d", 3, 24, 3, 1, 3, 1, nullptr},
      {"\x1e", 1, 24, 3, 4, 2, 4, nullptr},
      {"\x1e", 3, 24, 3, 4, 3, 4, nullptr},
      {"\x1f", 1, 24, 3, 4, 4, 4, nullptr},
      {"\x1f", 1, 24, 24, 4, 24, 4, nullptr},
      {"\x1f", 6, 23, 25, 4, 25, 4, nullptr},
      {"ab\rc", 1, 24, 3, 1, 4, 2, "ab"},
      {"ab\nc", 1, 24, 3, 1, 4, 2, "ab"},
      {"\x01\x7f\xdb", 1, 24, 3, 1, 3, 4, "\x01\x7f\xdb"},
  };
  for (const auto& c : cases) {
    // The full window comes back before the clear; otherwise a small window from the last case
    // would limit it and leave old text on the grid.
    screen.ResetTextWindow();
    screen.ClearScreen();
    screen.SetTextWindow(c.top, c.bottom);
    screen.SetCursor(c.row, c.col);
    for (char ch : c.text) screen.PutByte(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(c.endRow, screen.Row()) << testing::PrintToString(c.text);
    EXPECT_EQ(c.endCol, screen.Col()) << testing::PrintToString(c.text);
    if (c.rowText != nullptr) {
      EXPECT_EQ(c.rowText, Row(c.row));
    }
  }
  const int beeps = m.display.beeps_;
  screen.PutByte(0x07);
  EXPECT_EQ(beeps + 1, m.display.beeps_);
  // 0Ch clears the window and row 25 like ClearScreen.
  Mark();
  screen.SetTextWindow(6, 23);
  screen.SetCursor(10, 10);
  screen.PutByte(0x0C);
  EXPECT_EQ("", Row(6));
  EXPECT_EQ("", Row(25));
  EXPECT_EQ(std::string(80, 'X'), Row(24));
  EXPECT_EQ(6, screen.Row());
}

TEST_F(ScreenTest, TemplatesShowTheNumberInTheirField) {
  struct Case {
    const char* tpl;
    std::int64_t n;
    const char* shown;
  };
  // The number is set to the right of its field, and a minus sign takes one of the positions. 123
  // does not fit two positions, so it is shown whole after a '%'. An underscore makes the next
  // character plain text, and a lone $, *, + or . is plain text as well.
  const Case cases[] = {
      {"  Line Number: ##", 3, "  Line Number:  3"},
      {" Fix the ##", -2, " Fix the -2"},
      {" Extra Comma(s) in Line: ##", 123, " Extra Comma(s) in Line: %123"},
      {"      Remove the ##", -2, "      Remove the -2"},
      {"ab_#c ##", 7, "ab#c  7"},
      {"$ * + . ##", 7, "$ * + .  7"},
  };
  for (const auto& c : cases) {
    screen.ClearScreen();
    screen.BeginTemplate(c.tpl);
    screen.WriteNumber(c.n);
    screen.EndStatement();
    EXPECT_EQ(c.shown, Row(1)) << c.tpl;
    EXPECT_FALSE(ScreenForTest::TemplateActive(screen));
  }
  // A second number under one template writes its leading text again.
  screen.ClearScreen();
  screen.BeginTemplate("n=##");
  screen.WriteNumber(1);
  screen.WriteNumber(2);
  screen.EndStatement();
  EXPECT_EQ("n= 1n= 2", Row(1));
  // A templated number runs on at column 80 character by character.
  screen.ClearScreen();
  // Four characters from column 79 would pass column 80, so the fit rule would have moved them all
  // to row 2. Under a template "ab" stays in columns 79 and 80 and only "42" wraps.
  screen.SetCursor(1, 79);
  screen.BeginTemplate("ab##");
  screen.WriteNumber(42);
  screen.EndStatement();
  EXPECT_EQ(std::string(78, ' ') + "ab", Row(1));
  EXPECT_EQ("42", Row(2));
  // A line end ends the statement; text under a template goes through its string field.
  screen.ClearScreen();
  screen.BeginTemplate("<&>");
  // The closing '>' has to come out before the line end, and no EndStatement is needed afterwards.
  screen.WriteText("x", true);
  EXPECT_FALSE(ScreenForTest::TemplateActive(screen));
  EXPECT_EQ("<x>", Row(1));
  EXPECT_EQ(2, screen.Row());
}

TEST_F(ScreenTest, BadTemplatesFailWithError5Or13) {
  struct Case {
    const char* tpl;
    bool number;
    int error;
  };
  static const std::string kWide(25, '#');
  // Error 5 is for a template without a field or with a numeric field over 24 positions; error 13
  // is for a number meeting a string field, or text meeting a numeric one.
  const Case cases[] = {
      {"", true, 5},        {"no field", true, 5}, {"!", true, 13},          {"&", true, 13},
      {"\\  \\", true, 13}, {"##", false, 13},     {kWide.c_str(), true, 5},
  };
  for (const auto& c : cases) {
    const std::string tpl = c.tpl;
    // The previous case ended in an error in the middle of its statement, so it is closed here
    // before the next template begins.
    screen.EndStatement();
    screen.BeginTemplate(tpl);
    const auto err = Fails([&] {
      if (c.number) {
        screen.WriteNumber(1);
      } else {
        screen.WriteText("x", false);
      }
    });
    EXPECT_EQ(c.error, err.value_or(0)) << tpl;
  }
  // 24 positions are still allowed.
  screen.EndStatement();
  screen.BeginTemplate(std::string(24, '#'));
  EXPECT_FALSE(Fails([&] { screen.WriteNumber(1); }));
  // Text through string fields.
  screen.EndStatement();
  screen.ClearScreen();
  // The two backslashes and the two spaces between them make a field of four characters, so
  // "abcdef" is cut to "abcd".
  screen.BeginTemplate("[\\  \\]");
  screen.WriteText("abcdef", false);
  screen.EndStatement();
  EXPECT_EQ("[abcd]", Row(1));
}

TEST_F(ScreenTest, RepeatSpacesAndUpperCaseWithTheirFailures) {
  EXPECT_EQ(std::string(78, '-'), RepeatChar(strings, 78, "-").View());
  EXPECT_EQ("", RepeatChar(strings, 0, "-").View());
  EXPECT_EQ("xxx", RepeatChar(strings, 3, "xyz").View());
  EXPECT_EQ("", Spaces(strings, 0).View());
  EXPECT_EQ("   ", Spaces(strings, 3).View());
  EXPECT_EQ("DIR.CAT", UpperCase(strings, "dir.cat").View());
  // Only a to z change; bytes above 7Fh, digits and punctuation come through as they are.
  EXPECT_EQ("\x84\x94 09{}`~AZ", UpperCase(strings, "\x84\x94 09{}`~az").View());
  EXPECT_EQ("", UpperCase(strings, "").View());
  EXPECT_EQ(5, Fails([&] { RepeatChar(strings, 5, ""); }).value_or(0));
  // The empty pattern is refused even for a count of 0, although a count of 0 with a real pattern
  // gives an empty string.
  EXPECT_EQ(5, Fails([&] { RepeatChar(strings, 0, ""); }).value_or(0));
  EXPECT_EQ(5, Fails([&] { RepeatChar(strings, -1, "-"); }).value_or(0));
  EXPECT_EQ(5, Fails([&] { Spaces(strings, -1); }).value_or(0));
  StringSpace tiny(10);
  EXPECT_EQ(14, Fails([&] { Spaces(tiny, 11); }).value_or(0));
  EXPECT_EQ(14, Fails([&] { UpperCase(tiny, std::string(11, 'a')); }).value_or(0));
  {
    // Takes all 10 bytes, which also shows that the failed requests before it used up no room.
    // While it is held, even one more byte fails with error 14.
    Str held = Spaces(tiny, 10);
    EXPECT_EQ(14, Fails([&] { RepeatChar(tiny, 1, "-"); }).value_or(0));
  }
  EXPECT_EQ(10u, tiny.Free()); // a released temporary gives its room back
}

TEST(ScreenStream, LineEndsAreCrLfAndTheStreamColumnDrivesTheFitRule) {
  sim::SimMachine m;
  m.streams.stdoutConsole = false;
  Screen screen(m.display, m.streams, false);
  screen.SetTextWindow(5, 7); // does nothing, not even its checks
  screen.SetTextWindow(0, 99);
  EXPECT_EQ(1, screen.WindowTop());
  screen.LocateCursor(22, 2);
  screen.WriteText(std::string(78, '-'), true);
  screen.LocateCursor(24, 2);
  screen.WriteText(std::string(78, '-'), false);
  // The cursor calls send nothing and leave the stream column alone; it counts only what was
  // written since the last line end, here 78 dashes.
  EXPECT_EQ(79, screen.StreamColumn());
  screen.LocateCursor(23, 2);
  screen.BeginTemplate(" Fix the ##");
  // The 11 templated characters run on from column 79 without a line end. The text after them no
  // longer fits, so a CR LF goes out before it.
  screen.WriteNumber(-2);
  screen.EndStatement();
  screen.WriteText(" problem(s) with ", false);
  // The explicit length of 6 keeps the NUL in the string. On the stream the NUL is dropped, and
  // the lone CR and the lone LF each become CR LF.
  screen.WriteText(std::string("a\rb\n\0c", 6), true);
  screen.FlushStream();
  const std::string dashes(78, '-');
  EXPECT_EQ(dashes + "\r\n" + dashes + " Fix the -2\r\n problem(s) with a\r\nb\r\nc\r\n",
            m.streams.out);
  // Nothing reached the grid.
  EXPECT_EQ("", m.display.Trimmed(22));
}

TEST(ScreenStream, TextsLongerThanTheHeldOutputArriveWhole) {
  // The held output grows past its first size while holding bytes, and a text that passes
  // 64 KiB is sent in the same write as the bytes before it.
  sim::SimMachine m;
  m.streams.stdoutConsole = false;
  Screen screen(m.display, m.streams, false);
  std::string expected;
  std::size_t k = 0;
  for (std::size_t size : {10u, 70000u, 5u, 130000u, 1u}) {
    std::string text(size, static_cast<char>('a' + k++));
    screen.WriteText(text, true);
    expected += text + "\r\n";
  }
  screen.FlushStream();
  EXPECT_EQ(expected, m.streams.out);
  // The first 10 + 2 bytes are held and leave with the 70000. That text's own line end waits with
  // the next 5 + 2 bytes and leaves with the 130000. The last 2 + 1 + 2 bytes go out at the flush.
  EXPECT_EQ((std::vector<std::size_t>{12 + 70000, 2 + 7 + 130000, 2 + 3}), m.streams.writes);
}

} // namespace
} // namespace vant

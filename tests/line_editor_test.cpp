/*
 * Feeds keys one by one to a LineEditor on a simulated machine and checks what each does to the
 * line, the edit position, insert mode, the beeps and the screen. Ch and Ext build the keys, by
 * character or by scan code. Typed characters can stay pending in the editor, so FlushPending is
 * called before typed text is read back. An entry starts where the screen cursor stands, so the
 * cursor is placed before the editor is made. Feed's outcome tells whether the entry goes on, is
 * accepted or is broken off.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim_machine.h"

namespace vant {
namespace {

// Going through an unsigned byte keeps a char with its top bit set in 0x80 to 0xFF instead of
// negative. Scan code 0 leaves the character alone to name the key.
Key Ch(char c) {
  return Key{static_cast<std::uint8_t>(c), 0};
}
// Character 0 marks a key without a character, so the scan code decides what it does.
Key Ext(std::uint8_t s) {
  return Key{0, s};
}

class EditorTest : public ::testing::Test {
 protected:
  // Column 45 leaves 36 cells to the end of an 80-column row, which the full-row test counts on.
  void SetUp() override { screen.SetCursor(7, 45); }
  // Flushes after the last character, so that the line and the screen are up to date on return.
  void Type(LineEditor& e, const std::string& text) {
    for (char c : text) e.Feed(Ch(c));
    e.FlushPending();
  }
  // Must stay declared before the screen, which is built from its display and streams.
  sim::SimMachine m;
  Screen screen{m.display, m.streams, true};
};

TEST_F(EditorTest, EachKeyGivesItsLineEditPositionModeAndBeeps) {
  struct Case {
    const char* name;
    std::size_t startPos; // the edit position before the key, on the line "abc def"
    bool insertBefore;    // insert mode before the key
    Key key;
    const char* line; // the line after the key
    std::size_t pos;  // the edit position after it
    bool insertAfter;
    int beeps;
  };
  // The moves end insert mode, while Backspace, Del, Tab and Up leave it on. Backspace at position
  // 0 deletes the character under the cursor, and Right at the end appends a blank. Tab runs to
  // the next multiple of 8: from position 1 it blanks positions 1 to 7 when overwriting, but when
  // inserting it puts 7 blanks in front of "bc def".
  const Case cases[] = {
      {"char", 7, false, Ch('x'), "abc defx", 8, false, 0},
      {"char overwrite", 1, false, Ch('x'), "axc def", 2, false, 0},
      {"char insert", 1, true, Ch('x'), "axbc def", 2, true, 0},
      {"ctrl-a char", 7, false, Ch('\x01'), "abc def\x01", 8, false, 0},
      {"ctrl-z char", 7, false, Ch('\x1a'), "abc def\x1a", 8, false, 0},
      {"backspace", 3, true, Key{0x08, 0x0E}, "ab def", 2, true, 0},
      {"backspace at 0", 0, false, Key{0x08, 0x0E}, "bc def", 0, false, 0},
      {"del", 1, true, Ext(scan::kDel), "ac def", 1, true, 0},
      {"del at end", 7, false, Ext(scan::kDel), "abc def", 7, false, 0},
      {"esc", 4, true, Key{0x1B, 0x01}, "", 0, false, 0},
      {"ctrl-u", 4, false, Ch('\x15'), "", 0, false, 0},
      {"left", 4, true, Ext(scan::kLeft), "abc def", 3, false, 0},
      {"left at 0", 0, false, Ext(scan::kLeft), "abc def", 0, false, 0},
      {"ctrl-]", 4, false, Ch('\x1d'), "abc def", 3, false, 0},
      {"right", 4, true, Ext(scan::kRight), "abc def", 5, false, 0},
      {"right at end", 7, false, Ext(scan::kRight), "abc def ", 8, false, 0},
      {"ctrl-\\", 2, false, Ch('\x1c'), "abc def", 3, false, 0},
      {"home", 4, true, Ext(scan::kHome), "abc def", 0, false, 0},
      {"ctrl-k", 4, false, Ch('\x0b'), "abc def", 0, false, 0},
      {"end", 1, true, Ext(scan::kEnd), "abc def", 7, false, 0},
      {"ctrl-n", 1, false, Ch('\x0e'), "abc def", 7, false, 0},
      {"ctrl-left", 7, true, Ext(scan::kCtrlLeft), "abc def", 4, false, 0},
      {"ctrl-left over blank", 4, false, Ext(scan::kCtrlLeft), "abc def", 0, false, 0},
      {"ctrl-b", 5, false, Ch('\x02'), "abc def", 4, false, 0},
      {"ctrl-right", 0, true, Ext(scan::kCtrlRight), "abc def", 4, false, 0},
      {"ctrl-right last word", 4, false, Ext(scan::kCtrlRight), "abc def", 7, false, 0},
      {"ctrl-f", 1, false, Ch('\x06'), "abc def", 4, false, 0},
      {"ctrl-end", 2, true, Ext(scan::kCtrlEnd), "ab", 2, false, 0},
      {"ctrl-e", 2, false, Ch('\x05'), "ab", 2, false, 0},
      {"ins", 2, false, Ext(scan::kIns), "abc def", 2, true, 0},
      {"ins off", 2, true, Ext(scan::kIns), "abc def", 2, false, 0},
      {"ctrl-r", 2, false, Ch('\x12'), "abc def", 2, true, 0},
      {"tab overwrite", 1, false, Key{0x09, 0x0F}, "a       ", 8, false, 0},
      {"tab insert", 1, true, Key{0x09, 0x0F}, "a       bc def", 8, true, 0},
      {"tab at 8", 7, false, Key{0x09, 0x0F}, "abc def ", 8, false, 0},
      {"ctrl-j", 2, true, Ch('\x0a'), "abc def", 2, false, 0},
      {"f1", 2, true, Ext(scan::kF1), "abc def", 2, true, 0},
      {"f12", 2, false, Ext(scan::kF12), "abc def", 2, false, 0},
      {"up", 2, true, Ext(scan::kUp), "abc def", 2, true, 1},
      {"down", 2, false, Ext(scan::kDown), "abc def", 2, false, 1},
      {"pgup", 2, false, Ext(scan::kPgUp), "abc def", 2, false, 1},
      {"ctrl-home", 2, false, Ext(scan::kCtrlHome), "abc def", 2, false, 1},
      {"shift-tab", 2, false, Ext(scan::kShiftTab), "abc def", 2, false, 1},
      {"nul key", 2, false, Ext(scan::kNulKey), "abc def", 2, false, 1},
      {"alt-x", 2, false, Ext(0x2D), "abc def", 2, false, 1},
      {"alt-1", 2, false, Ext(scan::kAlt1), "abc def", 2, false, 1},
      {"shift-f1", 2, false, Ext(scan::kShiftF1), "abc def", 2, false, 1},
      {"ctrl-g", 2, false, Ch('\x07'), "abc def", 2, false, 1},
      {"ctrl-l", 2, false, Ch('\x0c'), "abc def", 2, false, 1},
      {"ctrl-^", 2, false, Ch('\x1e'), "abc def", 2, false, 1},
      {"refused character", 2, false, Ext(scan::kRefused), "abc def", 2, false, 1},
      {"ignored key", 2, true, Ext(scan::kIgnored), "abc def", 2, true, 0},
  };
  for (const auto& c : cases) {
    // A machine for each case keeps row 7 free of what the case before it left there.
    sim::SimMachine mm;
    Screen s(mm.display, mm.streams, true);
    // Column 45 is index 44 in the row text that is read back below.
    s.SetCursor(7, 45);
    LineEditor e(s, true);
    // Leaves the position at 7, the end of the line, from where Left brings it down to the case's
    // start.
    for (char ch : std::string("abc def")) e.Feed(Ch(ch));
    e.FlushPending();
    while (e.EditPos() > c.startPos) e.Feed(Ext(scan::kLeft));
    // Comes after the moves because Left turns insert mode off.
    if (c.insertBefore) e.Feed(Ext(scan::kIns));
    // Taken after the setup, so that only beeps of the key under test count.
    const int beeps = mm.display.beeps_;
    const auto outcome = e.Feed(c.key);
    // A character key may still be pending, and the line would then be compared without it.
    e.FlushPending();
    // None of these keys ends the entry, not even Esc, which only empties the line.
    EXPECT_EQ(LineEditor::Outcome::kContinue, outcome) << c.name;
    EXPECT_EQ(c.line, e.Line()) << c.name;
    EXPECT_EQ(c.pos, e.EditPos()) << c.name;
    EXPECT_EQ(c.insertAfter, e.InsertMode()) << c.name;
    EXPECT_EQ(c.beeps, mm.display.beeps_ - beeps) << c.name;
    // The screen shows the line from the entry start, and the cursor stands at the position.
    std::string shown = mm.display.Row(7).substr(44);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    // Blanks at the end of the line look like unused cells on the screen, so both sides lose them:
    // "abc def " after Right at the end is compared as "abc def".
    std::string expectedShown = c.line;
    while (!expectedShown.empty() && expectedShown.back() == ' ') expectedShown.pop_back();
    EXPECT_EQ(expectedShown, shown) << c.name;
  }
}

TEST_F(EditorTest, EnterAcceptsTheWholeLineAndBreakKeepsTheEditPosition) {
  LineEditor e(screen, true);
  Type(e, "abcdef");
  // Home and Right leave the position at 1, so a line cut at the cursor would give "a" instead of
  // all six characters.
  e.Feed(Ext(scan::kHome));
  e.Feed(Ext(scan::kRight));
  EXPECT_EQ(LineEditor::Outcome::kAccepted, e.Feed(Key{0x0D, 0x1C}));
  EXPECT_EQ("abcdef", e.Line());
  LineEditor b(screen, true);
  Type(b, "abc");
  b.Feed(Ext(scan::kHome));
  EXPECT_EQ(LineEditor::Outcome::kBreak, b.Feed(Ch('\x03')));
  EXPECT_EQ(3u, b.EditPos());
  LineEditor k(screen, true);
  // Ctrl-Break has no character and is told by its scan code. It breaks off an entry that is still
  // empty, too.
  EXPECT_EQ(LineEditor::Outcome::kBreak, k.Feed(Key{0, scan::kCtrlBreak}));
}

TEST_F(EditorTest, TheLineHoldsAtMost255Characters) {
  LineEditor e(screen, true);
  Type(e, std::string(255, 'a'));
  EXPECT_EQ(255u, e.Line().size());
  const int beeps = m.display.beeps_;
  // The 256th character is refused with one beep and the line stays as it was.
  e.Feed(Ch('b'));
  e.FlushPending();
  EXPECT_EQ(std::string(255, 'a'), e.Line());
  EXPECT_EQ(beeps + 1, m.display.beeps_);
  // Right at the end would append a blank, so at the limit it is refused as well, with a second
  // beep.
  e.Feed(Ext(scan::kRight));
  EXPECT_EQ(255u, e.Line().size());
  EXPECT_EQ(beeps + 2, m.display.beeps_);
  // A group of pending keys that would pass the limit is dropped whole.
  LineEditor g(screen, true);
  Type(g, std::string(250, 'a'));
  // 250 and 9 make 259. The first 5 would still fit, but they are not taken either.
  Type(g, "bcdefghij");
  EXPECT_EQ(250u, g.Line().size());
}

TEST_F(EditorTest, TheCursorShapeFollowsInsertAndAFullRowMovesItToColumnOne) {
  // A new editor starts in overwrite mode, shown by the underline cursor.
  LineEditor e(screen, true);
  EXPECT_EQ(CursorShape::kUnderline, e.Shape());
  e.Feed(Ext(scan::kIns));
  EXPECT_EQ(CursorShape::kHalfBlock, e.Shape());
  e.Feed(Ext(scan::kIns));
  // 36 characters from column 45 end in column 80: the cursor shows at column 1 below.
  Type(e, std::string(36, 'x'));
  EXPECT_EQ(8, screen.Row());
  EXPECT_EQ(1, screen.Col());
  // The 37th and 38th characters take columns 1 and 2 of row 8.
  Type(e, "yz");
  EXPECT_EQ("yz", m.display.Trimmed(8));
  // Home has to climb back over the row break to where the entry began.
  e.Feed(Ext(scan::kHome));
  EXPECT_EQ(7, screen.Row());
  EXPECT_EQ(45, screen.Col());
  // Deleting everything blanks the cells the line used.
  e.Feed(Key{0x1B, 0x01});
  EXPECT_EQ("", m.display.Trimmed(7));
  EXPECT_EQ("", m.display.Trimmed(8));
}

TEST_F(EditorTest, ALineBelowTheWindowScrollsIt) {
  screen.SetCursor(24, 70);
  LineEditor e(screen, true);
  Type(e, "0123456789abc");
  // Columns 70 to 80 take 11 characters; the 12th needs row 25's place, below the window, so
  // the window scrolls and the entry goes on at column 1 of its bottom row.
  EXPECT_EQ("0123456789a", m.display.Row(23).substr(69));
  EXPECT_EQ("bc", m.display.Trimmed(24));
  // "bc" fills columns 1 and 2, so the cursor stands at 3.
  EXPECT_EQ(24, screen.Row());
  EXPECT_EQ(3, screen.Col());
  // The scroll carried the start of the entry up with the text, so Home goes to row 23, not to row
  // 24 where the entry began.
  e.Feed(Ext(scan::kHome));
  EXPECT_EQ(23, screen.Row());
  EXPECT_EQ(70, screen.Col());
}

TEST_F(EditorTest, CtrlTTogglesTheFunctionKeyLine) {
  LineEditor e(screen, true);
  e.Feed(Ch('\x14'));
  EXPECT_TRUE(screen.FunctionKeyLineShown());
  // Each number starts a field of 8 columns, so the 10 begins at column 73.
  EXPECT_EQ("1       2       3       4       5       6       7       8       9       10",
            m.display.Trimmed(25));
  // Drawing row 25 must leave the cursor on the row of the entry.
  EXPECT_EQ(7, screen.Row());
  e.Feed(Ch('\x14'));
  EXPECT_FALSE(screen.FunctionKeyLineShown());
  EXPECT_EQ("", m.display.Trimmed(25));
}

} // namespace
} // namespace vant

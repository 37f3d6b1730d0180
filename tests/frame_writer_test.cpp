// The frame writer's bytes, applied to libvterm, a real terminal emulator: the screen they give
// is the part of the page in view, whatever the pages, the viewports and the cursor.
#include "platform/posix/frame_writer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>

#include "platform/cp437.h"
#include "tests/vterm_emulator.h"

namespace vant {
namespace {

// What the rows above the grid hold in the tests: the user's own, which no frame may touch.
constexpr char32_t kUsersCell = U'@';

// Where the emulator differs from the page in view from its row top on, with the user's rows
// above it; empty when it shows exactly that.
std::string Difference(const Emulator& e, const TextPage& page, const Viewport& v, int top = 1) {
  for (int r = 1; r <= e.Rows(); ++r) {
    for (int c = 1; c <= e.Cols(); ++c) {
      const int row = r - top + 1; // the row in the view
      const bool inView = row >= 1 && row <= v.rows && c <= v.cols;
      const char32_t want = r < top  ? kUsersCell
                            : inView ? Cp437Glyph(page.At(v.top + row - 1, v.left + c - 1).ch)
                                     : U' ';
      if (e.At(r, c) != want) {
        return "cell " + std::to_string(r) + "," + std::to_string(c) + " shows U+" +
               std::to_string(static_cast<std::uint32_t>(e.At(r, c))) + ", not U+" +
               std::to_string(static_cast<std::uint32_t>(want));
      }
    }
  }
  if (e.visible != page.cursorVisible) return "cursor visibility";
  if (page.cursorVisible) {
    const VTermPos pos = e.Cursor();
    const int row = std::clamp(page.cursorRow - v.top + 1, 1, v.rows) + top - 1;
    const int col = std::clamp(page.cursorCol - v.left + 1, 1, v.cols);
    if (pos.row + 1 != row || pos.col + 1 != col) {
      return "cursor at " + std::to_string(pos.row + 1) + "," + std::to_string(pos.col + 1) +
             ", not " + std::to_string(row) + "," + std::to_string(col);
    }
    // libvterm: 1 is a block, 2 an underline.
    if (e.shape != (page.cursorShape == CursorShape::kHalfBlock ? 1 : 2)) return "cursor shape";
  }
  return {};
}

// Random edits of the kinds a program makes: words on a row, a row blanked, a tail blanked,
// single cells, any byte, a scroll, the cursor moved, shown, hidden or reshaped.
void Edit(TextPage& page, std::mt19937& rng) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int edits = pick(0, 6);
  for (int k = 0; k < edits; ++k) {
    const int row = pick(1, TextPage::kRows);
    switch (pick(0, 6)) {
      case 0: { // words separated by blanks
        int col = pick(1, TextPage::kCols);
        const int words = pick(1, 8);
        for (int w = 0; w < words && col <= TextPage::kCols; ++w) {
          const int len = pick(1, 9);
          for (int i = 0; i < len && col <= TextPage::kCols; ++i, ++col) {
            page.Write(row, col, Cell{static_cast<std::uint8_t>(pick('a', 'z')), 0x07});
          }
          col += pick(1, 3);
        }
        break;
      }
      case 1:
        for (int c = 1; c <= TextPage::kCols; ++c) page.At(row, c).ch = ' ';
        break;
      case 2:
        for (int c = pick(1, TextPage::kCols); c <= TextPage::kCols; ++c) page.At(row, c).ch = 0;
        break;
      case 3:
        page.Write(row, pick(1, TextPage::kCols), Cell{static_cast<std::uint8_t>(pick(0, 255))});
        break;
      case 4:
        for (int c = 1; c <= TextPage::kCols; ++c) {
          page.At(row, c).ch = static_cast<std::uint8_t>(pick(0, 3) == 0 ? pick(0, 255) : '-');
        }
        break;
      case 5:
        for (int r = 1; r < TextPage::kRows; ++r) {
          for (int c = 1; c <= TextPage::kCols; ++c) page.At(r, c) = page.At(r + 1, c);
        }
        for (int c = 1; c <= TextPage::kCols; ++c) page.At(TextPage::kRows, c).ch = ' ';
        break;
      default:
        page.Write(row, TextPage::kCols, Cell{static_cast<std::uint8_t>(pick(0x21, 0x7E))});
        break;
    }
  }
  if (pick(0, 2) == 0) {
    page.cursorRow = pick(1, TextPage::kRows);
    page.cursorCol = pick(1, TextPage::kCols);
  }
  if (pick(0, 3) == 0) page.cursorVisible = !page.cursorVisible;
  if (pick(0, 5) == 0) {
    page.cursorShape = page.cursorShape == CursorShape::kUnderline ? CursorShape::kHalfBlock
                                                                   : CursorShape::kUnderline;
  }
}

int PickSize(std::mt19937& rng, int full, std::initializer_list<int> common) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  if (pick(0, 2) == 0) return pick(1, full + 10);
  const auto* it = common.begin();
  std::advance(it, pick(0, static_cast<int>(common.size()) - 1));
  return *it;
}

TEST(FrameWriter, ThousandsOfRandomFramesGiveTheGridOnATerminalEmulator) {
  std::mt19937 rng(15);
  int frames = 0;
  for (int run = 0; run < 400; ++run) {
    int rows = PickSize(rng, 25, {25, 24, 20, 30, 1});
    int cols = PickSize(rng, 80, {80, 79, 60, 100, 1});
    Emulator e(rows, cols);
    FrameWriter w(false);
    w.ModesSet();
    TextPage page;
    std::string out;
    w.Clear(out);
    e.Feed(out);
    out.clear();
    int top = 1; // the terminal's row of the view's first row
    for (int f = 0; f < 20; ++f, ++frames) {
      Edit(page, rng);
      bool restarted = false;
      if (std::uniform_int_distribution<int>(0, 40)(rng) == 0) {
        // A resize: the terminal keeps what cells it can, any cell may hold anything, and the
        // writer knows none of them. A terminal that brought rows of its scrollback back shows
        // the user's rows above the grid (some of them scrolled up again where the grid does not
        // fit below them); else the grid stays at the top.
        rows = PickSize(rng, 25, {25, 24, 20, 30, 43});
        cols = PickSize(rng, 80, {80, 60, 100});
        e.Resize(rows, cols);
        const int room = rows - std::min(rows, TextPage::kRows);
        const int brought = std::uniform_int_distribution<int>(0, 2)(rng) == 0
                                ? 0
                                : std::uniform_int_distribution<int>(0, room + 5)(rng);
        const int scrollUp = std::max(0, brought - room);
        top = 1 + brought - scrollUp;
        for (int r = 1; r <= rows; ++r) {
          e.Feed("\x1b[" + std::to_string(r) + "H" +
                 std::string(static_cast<std::size_t>(cols), r <= brought ? '@' : '#'));
        }
        w.Moved(top, scrollUp, rows, out);
        restarted = true;
      }
      const Viewport v = ViewportFor(page, rows, cols);
      const std::size_t from = out.size();
      w.Frame(page, v, rows, cols, out);
      // A redraw writes over the cells: it never clears the whole screen, which some terminals
      // save into their scrollback.
      if (restarted) {
        const std::string redraw = out.substr(from);
        ASSERT_EQ(std::string::npos, redraw.find("\x1b[H\x1b[J")) << testing::PrintToString(redraw);
        ASSERT_EQ(std::string::npos, redraw.find("\x1b[2J")) << testing::PrintToString(redraw);
      }
      e.Feed(out);
      const std::string diff = Difference(e, page, v, top);
      ASSERT_EQ("", diff) << "run " << run << " frame " << f << " on " << rows << " x " << cols
                          << " from row " << top << ", bytes " << testing::PrintToString(out);
      out.clear();
      // The same page again: nothing to send.
      w.Frame(page, v, rows, cols, out);
      ASSERT_EQ("", out) << "run " << run << " frame " << f;
    }
  }
  EXPECT_EQ(8000, frames);
}

// A writer for a terminal that is not the Linux console, started on a blank screen with its
// cursor at 1,1, and the page it is shown.
struct StartedWriter {
  StartedWriter() {
    w.ModesSet();
    w.Clear(out);
  }
  // Sends the changes of the whole page on an 80 x 25 terminal, after what `out` holds.
  void Frame() { w.Frame(page, Viewport{}, 25, 80, out); }

  FrameWriter w{false};
  std::string out;
  TextPage page;
};

TEST(FrameWriter, TheCursorTakesTheCheapestMoveToTheNextChange) {
  struct Case {
    const char* what;
    int row;
    int col;
    const char* text;
    const char* bytes; // what a frame writing text at row, col sends after a blank screen
  };
  // The writer's cursor stands at 1,1 on a blank screen; the cursor stays hidden.
  const Case cases[] = {
      {"at the cursor", 1, 1, "ab", "ab"},
      {"down by line feeds", 3, 1, "x", "\n\nx"},
      {"down then right", 3, 10, "x", "\n\n\x1b[9Cx"},
      {"a long way down", 20, 1, "x", "\x1b[20Hx"},
      {"a single blank written through", 1, 1, "a b", "a b"},
      {"two blanks written through", 1, 1, "a  b", "a  b"},
      {"a wide gap moved over", 1, 1, "a          b", "a\x1b[10Cb"},
      {"a code-page-437 glyph", 2, 1, "\x01", "\n\xe2\x98\xba"},
  };
  for (const auto& c : cases) {
    StartedWriter s;
    const std::string text = c.text;
    for (std::size_t i = 0; i < text.size(); ++i) {
      s.page.At(c.row, c.col + static_cast<int>(i)).ch = static_cast<std::uint8_t>(text[i]);
    }
    s.out.clear();
    s.Frame();
    EXPECT_EQ(c.bytes, s.out) << c.what;
  }
}

TEST(FrameWriter, UnchangedCellsAreWrittenThroughOnlyWhereThatIsShorter) {
  // Row 1 shows "a", two unchanged cells, "b"; then "a" and "b" change. Two ASCII cells cost
  // 2 bytes, less than CSI 2 C; two shade glyphs (B0h, 3 bytes each in UTF-8) cost more.
  struct Case {
    std::uint8_t gap;
    const char* bytes;
  };
  const Case cases[] = {{'x',
                         "Axx"
                         "B"},
                        {0xB0, "A\x1b[2CB"}};
  for (const auto& c : cases) {
    StartedWriter s;
    s.page.At(1, 1).ch = 'a';
    s.page.At(1, 2).ch = c.gap;
    s.page.At(1, 3).ch = c.gap;
    s.page.At(1, 4).ch = 'b';
    s.Frame();
    // Back to the start of the row.
    s.page.cursorVisible = true;
    s.Frame();
    s.page.cursorVisible = false;
    s.Frame();
    s.out.clear();
    s.page.At(1, 1).ch = 'A';
    s.page.At(1, 4).ch = 'B';
    s.Frame();
    EXPECT_EQ(c.bytes, s.out) << int{c.gap};
  }
}

TEST(FrameWriter, ARowBlankedFromSomeColumnOnIsClearedWithEraseLine) {
  StartedWriter s;
  for (int c = 1; c <= 80; ++c) s.page.At(5, c).ch = '-';
  s.Frame();
  s.out.clear();
  for (int c = 11; c <= 80; ++c) s.page.At(5, c).ch = ' ';
  s.Frame();
  // After column 80 the cursor's column is not known: to column 11 by its number, then EL.
  EXPECT_EQ("\x1b[11G\x1b[K", s.out);
}

TEST(FrameWriter, OneProblemEntryOnABlankRowWithTheCursorHiddenAndShown) {
  const std::string entry = "      Remove the  1 Extra Comma(s) in Line:  2 to fix problem - # 1 !";
  for (bool visible : {false, true}) {
    StartedWriter s;
    s.page.cursorVisible = visible;
    s.page.cursorRow = 7;
    s.page.cursorCol = 1;
    s.Frame();
    for (std::size_t i = 0; i < entry.size(); ++i) {
      s.page.Write(7, 1 + static_cast<int>(i), Cell{static_cast<std::uint8_t>(entry[i]), 0x07});
    }
    s.page.cursorRow = 8;
    s.out.clear();
    s.Frame();
    // 63 visible characters with two double blanks: the hide and show, one move to the entry
    // and one to the cursor.
    EXPECT_LE(s.out.size(), visible ? 85u : 72u) << testing::PrintToString(s.out);
  }
}

TEST(FrameWriter, TheRowsAndColumnsInViewFollowTheCursor) {
  struct Case {
    int termRows;
    int termCols;
    bool visible;
    int row; // the cursor's, or with the cursor hidden the cell written last
    int col;
    int top;
    int left;
  };
  const Case cases[] = {
      {25, 80, false, 25, 80, 1, 1}, {30, 120, true, 25, 80, 1, 1},  {24, 80, true, 7, 45, 1, 1},
      {24, 80, true, 24, 1, 1, 1},   {24, 80, false, 25, 80, 2, 1},  {24, 80, true, 25, 3, 2, 1},
      {20, 60, true, 7, 45, 1, 1},   {20, 60, false, 25, 80, 6, 21}, {20, 60, true, 7, 70, 1, 11},
      {1, 1, false, 13, 40, 13, 40}, {10, 40, true, 1, 80, 1, 41},
  };
  for (const auto& c : cases) {
    TextPage page;
    page.cursorVisible = c.visible;
    // The other position points elsewhere, so that only the one that counts can pass.
    page.cursorRow = c.visible ? c.row : 1;
    page.cursorCol = c.visible ? c.col : 1;
    page.writtenRow = c.visible ? 1 : c.row;
    page.writtenCol = c.visible ? 1 : c.col;
    const Viewport v = ViewportFor(page, c.termRows, c.termCols);
    EXPECT_EQ(c.top, v.top) << c.termRows << " x " << c.termCols << " at " << c.row;
    EXPECT_EQ(c.left, v.left) << c.termRows << " x " << c.termCols << " at " << c.col;
    EXPECT_EQ(std::min(c.termRows, 25), v.rows);
    EXPECT_EQ(std::min(c.termCols, 80), v.cols);
  }
}

TEST(FrameWriter, TheEndLeavesTheCursorOnAFreshRow) {
  struct Case {
    int termRows;
    int top; // the terminal's row of the grid's first row in view
    int cursorRow;
    int cursorCol;
    bool belowGrid; // an end that cut the program short
    const char* bytes;
  };
  const Case cases[] = {
      {25, 1, 25, 80, false,
       "\x1b[25H\n"},                      // after the end prompt: below the grid, one row scrolled
      {25, 1, 7, 45, false, "\x1b[25H\n"}, // anywhere but column 1
      {25, 1, 8, 1, false, "\x1b[8H"},     // already on a fresh row
      {30, 1, 25, 80, false, "\x1b[25H\n"}, // a taller terminal: the row below the grid is free
      {24, 1, 25, 80, false, "\x1b[24H\n"}, // rows 2 to 25 in view
      {24, 1, 25, 1, false, "\x1b[24H"},    // the cursor's row, the last one in view
      {25, 1, 6, 1, true, "\x1b[25H\n"},    // a signal during a check: never on the heading rule
      {24, 1, 6, 1, true, "\x1b[24H\n"},
      {30, 1, 6, 1, true, "\x1b[25H\n"},
      // The grid moved down by a terminal that brought rows of its scrollback back.
      {43, 19, 25, 80, false, "\x1b[43H\n"},
      {43, 19, 8, 1, false, "\x1b[26H"},
      {43, 19, 6, 1, true, "\x1b[43H\n"},
      {30, 4, 7, 45, false, "\x1b[28H\n"},
  };
  for (const auto& c : cases) {
    FrameWriter w(false);
    w.ModesSet();
    TextPage page;
    page.cursorRow = c.cursorRow;
    page.cursorCol = c.cursorCol;
    page.writtenRow = c.cursorRow;
    std::string out;
    w.Clear(out);
    w.Moved(c.top, 0, c.termRows, out);
    w.Frame(page, ViewportFor(page, c.termRows, 80), c.termRows, 80, out);
    out.clear();
    w.End(page, c.belowGrid, out);
    EXPECT_EQ(c.bytes, out) << c.termRows << " rows from row " << c.top << ", cursor at "
                            << c.cursorRow << "," << c.cursorCol
                            << (c.belowGrid ? ", below the grid" : "");
  }
}

TEST(FrameWriter, AGridThatNoLongerFitsBelowTheUsersRowsScrollsThemUpFirst) {
  // Seven of the user's rows above the grid on a terminal of 30: two are scrolled up into the
  // scrollback with line feeds on the bottom row, the cursor hidden first, and the grid is drawn
  // from row 6 on, writing none of the five left above it.
  for (const bool shown : {false, true}) {
    Emulator e(30, 80);
    FrameWriter w(false);
    w.ModesSet();
    TextPage page;
    page.At(1, 1).ch = 'T';
    page.cursorVisible = shown;
    std::string out;
    w.Clear(out);
    w.Frame(page, ViewportFor(page, 30, 80), 30, 80, out);
    out.clear();
    for (int r = 1; r <= 30; ++r) {
      e.Feed("\x1b[" + std::to_string(r) + "H" + std::string(80, r <= 7 ? '@' : '#'));
    }
    w.Moved(6, 2, 30, out);
    const std::string scroll = std::string(shown ? "\x1b[?25l" : "") + "\x1b[30H\n\n";
    EXPECT_EQ(0u, out.find(scroll)) << testing::PrintToString(out);
    w.Frame(page, ViewportFor(page, 30, 80), 30, 80, out);
    e.Feed(out);
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(kUsersCell, e.At(r, 80)) << r;
    EXPECT_EQ(U'T', e.At(6, 1));
    EXPECT_EQ(U' ', e.At(6, 80));
    EXPECT_EQ(U' ', e.At(30, 1));
    EXPECT_EQ(std::string::npos, out.find("\x1b[J")) << testing::PrintToString(out);
  }
}

TEST(FrameWriter, TheLinuxConsoleGetsItsOwnCursorShapes) {
  for (bool console : {false, true}) {
    FrameWriter w(console);
    w.ModesSet();
    TextPage page;
    page.cursorVisible = true;
    std::string out;
    w.Clear(out);
    w.Frame(page, Viewport{}, 25, 80, out);
    EXPECT_NE(std::string::npos, out.find(console ? "\x1b[?2c" : "\x1b[4 q"));
    out.clear();
    page.cursorShape = CursorShape::kHalfBlock;
    w.Frame(page, Viewport{}, 25, 80, out);
    EXPECT_EQ(console ? "\x1b[?4c" : "\x1b[2 q", out);
  }
}

} // namespace
} // namespace vant

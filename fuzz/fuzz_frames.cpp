// The frame writer under random pages, cursors and terminal sizes, with the terminal's cells lost
// at times and its rows moved down below rows of the user's: its bytes, applied to libvterm, give
// exactly the part of the page in view, write none of the user's rows, and the same page again
// sends nothing.
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/cp437.h"
#include "platform/posix/frame_writer.h"
#include "tests/vterm_emulator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vant;
  if (size < 2) return 0;
  const int rows = 1 + data[0] % 30;
  const int cols = 1 + data[1] % 100;
  std::size_t i = 2;
  auto next = [&]() -> int { return i < size ? data[i++] : 0; };
  Emulator e(rows, cols);
  FrameWriter w(false);
  w.ModesSet();
  TextPage page;
  std::string out;
  w.Clear(out);
  e.Feed(out);
  out.clear();
  int top = 1; // the terminal's row of the view's first row; the user's rows above it
  while (i < size) {
    const int op = next();
    const int row = 1 + next() % TextPage::kRows;
    const int col = 1 + next() % TextPage::kCols;
    switch (op % 7) {
      case 0: { // a run of bytes
        const int n = next() % 40;
        for (int k = 0; k < n && col + k <= TextPage::kCols; ++k) {
          page.Write(row, col + k, Cell{static_cast<std::uint8_t>(next()), 0x07});
        }
        break;
      }
      case 1: // the rest of a row blanked
        for (int c = col; c <= TextPage::kCols; ++c) page.At(row, c).ch = ' ';
        break;
      case 2:
        page.cursorRow = row;
        page.cursorCol = col;
        page.cursorVisible = (op & 0x10) != 0;
        page.cursorShape = (op & 0x20) != 0 ? CursorShape::kHalfBlock : CursorShape::kUnderline;
        break;
      case 3:
        page.writtenRow = row;
        page.writtenCol = col;
        break;
      case 4: // the grid's cells are lost (a resize, say): they may hold anything now
        for (int r = top; r <= rows; ++r) {
          e.Feed("\x1b[" + std::to_string(r) + "H" +
                 std::string(static_cast<std::size_t>(cols), static_cast<char>('!' + op % 64)));
        }
        w.Restart();
        break;
      case 5: { // the terminal brought rows back above the grid, some scrolled up again
        const int room = rows - std::min(rows, TextPage::kRows);
        const int brought = next() % (room + 4);
        const int scrollUp = std::max(0, brought - room);
        top = 1 + brought - scrollUp;
        for (int r = 1; r <= rows; ++r) {
          e.Feed("\x1b[" + std::to_string(r) + "H" +
                 std::string(static_cast<std::size_t>(cols), r <= brought ? '@' : '#'));
        }
        // The scroll goes out at once, before anything else happens to the terminal's cells.
        w.Moved(top, scrollUp, rows, out);
        e.Feed(out);
        out.clear();
        break;
      }
      default: { // a frame, checked
        const Viewport v = ViewportFor(page, rows, cols);
        w.Frame(page, v, rows, cols, out);
        e.Feed(out);
        out.clear();
        for (int r = 1; r <= rows; ++r) {
          for (int c = 1; c <= cols; ++c) {
            const int inRow = r - top + 1; // the row in the view
            const bool inView = inRow >= 1 && inRow <= v.rows && c <= v.cols;
            const char32_t want = r < top ? U'@'
                                  : inView
                                      ? Cp437Glyph(page.At(v.top + inRow - 1, v.left + c - 1).ch)
                                      : U' ';
            if (e.At(r, c) != want) std::abort();
          }
        }
        if (e.visible != page.cursorVisible) std::abort();
        if (page.cursorVisible) {
          const VTermPos pos = e.Cursor();
          if (pos.row + 1 != std::clamp(page.cursorRow - v.top + 1, 1, v.rows) + top - 1) {
            std::abort();
          }
          if (pos.col + 1 != std::clamp(page.cursorCol - v.left + 1, 1, v.cols)) std::abort();
        }
        w.Frame(page, v, rows, cols, out);
        if (!out.empty()) std::abort();
        break;
      }
    }
  }
  return 0;
}

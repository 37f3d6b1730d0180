// The bytes that bring a terminal from what it shows to what the page holds: the page diff as a
// pure function of the two pages, the part of the page in view and the cursor's state. No file
// descriptor is touched here, so every frame can be checked against a terminal emulator.
//
// The terminal is assumed to run with autowrap off, the scroll region the whole screen and the
// attributes reset. The view stands from a row of the terminal on (its top row, unless the
// terminal moved its rows on a resize); the rows above it are never written. Sequences sent:
//   CSI row;col H, CSI n G       cursor position; column only
//   CSI n A/B/C/D, CR, LF        relative moves (LF only downwards inside the screen)
//   CSI K, CSI J                 clear to the end of the row; to the end of the screen
//   CSI H CSI J                  clear the screen (the first frame only: terminals such as
//                                tmux save a screen cleared whole into their scrollback)
//   LF, ESC M                    on the bottom / top row: scroll the screen when the rows in
//                                view move, or scroll the rows above the view into the
//                                scrollback when it no longer fits below them
//   CSI ?25l / CSI ?25h          cursor hidden / shown
//   CSI n SP q, CSI ?n c         cursor shape (xterm-like; the Linux console)
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/display.h"

namespace vant {

// Appends n (0 or more) in decimal, as escape sequences carry their numbers.
void AppendDecimal(std::string& out, int n);

// The part of the page that the terminal shows: page rows top to top + rows - 1 on terminal
// rows 1 to rows, page columns left to left + cols - 1 on terminal columns 1 to cols.
struct Viewport {
  int top = 1;
  int left = 1;
  int rows = TextPage::kRows;
  int cols = TextPage::kCols;
  friend bool operator==(const Viewport&, const Viewport&) = default;
};

// What a terminal of termRows x termCols shows of page. Rows: 1 to N while the program's cursor
// is within them, else the N rows that end at the cursor's row; with the cursor hidden, the
// row of the cell the program wrote last counts instead. Columns likewise.
Viewport ViewportFor(const TextPage& page, int termRows, int termCols);

class FrameWriter {
 public:
  // linuxConsole: cursor shapes in the Linux console's form instead of xterm's.
  explicit FrameWriter(bool linuxConsole) : linuxConsole_(linuxConsole) {}

  // The terminal's modes were just set (its cursor hidden, its shape unknown) by bytes sent
  // outside this writer.
  void ModesSet();

  // Appends the clearing of the terminal's screen, for the first frame, on a screen whose
  // earlier output went up into the scrollback already. From then on it shows a blank grid,
  // and the next frame draws only the cells that are not blank.
  void Clear(std::string& out);

  // What the terminal shows is no longer known (the view changed, a frame was cut short). The
  // next frame writes every cell in view, clears the rest of each row with EL and the rows below
  // the grid with ED, and never clears the whole screen, so that no copy of it goes into the
  // terminal's scrollback.
  void Restart();

  // The terminal moved its rows (a change of size) or they are to be taken afresh (the terminal
  // given back and taken again): from now on the view stands from terminal row top on, once the
  // first scrollUp rows of the screen (none of the grid's) are scrolled up into the scrollback
  // with line feeds on the bottom row, termRows, which this appends, the cursor hidden first.
  // What the terminal shows is no longer known, as after Restart. top + the view's rows - 1 must
  // not pass termRows.
  void Moved(int top, int scrollUp, int termRows, std::string& out);

  // Appends the bytes that make the terminal show view of page, with the cursor as the page
  // says, and takes them as shown. termRows x termCols is the terminal's size (at least
  // view.rows x view.cols). Nothing is appended when the terminal already shows it all.
  void Frame(const TextPage& page, const Viewport& view, int termRows, int termCols,
             std::string& out);

  // Appends the move that leaves the terminal's cursor where a shell's prompt may begin when
  // the program ends: at the program's cursor when that stands in column 1 and in view, else
  // at column 1 of the last grid row shown followed by one LF. belowGrid: always the latter,
  // for the ends that cut the program short (a signal, a suspend), where the cursor's row may
  // hold a rule of the screen. The terminal's cursor position is taken as unknown beforehand
  // (the scroll-region reset moves it).
  void End(const TextPage& page, bool belowGrid, std::string& out) const;

  // The terminal's cursor as the writer last left it, counted in the view (1 for its first
  // row); 0 where unknown.
  int CursorRow() const { return atRow_; }
  int CursorCol() const { return atCol_; }
  // The terminal's row of the view's first row.
  int Top() const { return top_; }
  // The view of the last frame, and whether the screen holds it (not a cleared screen).
  const Viewport& View() const { return view_; }
  bool ViewShown() const { return viewShown_; }

 private:
  // Appends the cheapest bytes that take the terminal's cursor from (atRow, atCol), 0 where
  // unknown, to (row, col), rows counted in the view. cells, if not null, is the target row as
  // shown (index col - 1), so that the cells on the way can be written through.
  void MoveTo(std::string& out, int atRow, int atCol, int row, int col,
              const std::uint8_t* cells) const;
  // clearRight: the terminal's cells right of the view are not known to be blank.
  void DrawRow(const TextPage& page, const Viewport& view, int termCols, int row, bool clearRight,
               std::string& out);
  std::uint8_t& Front(int row, int col) { return front_[TextPage::Index(row, col)]; }

  bool linuxConsole_;
  // What the terminal shows; 00h where that is not known (00h is shown as a blank, so no cell
  // ever equals it).
  std::array<std::uint8_t, TextPage::kCells> front_{};
  bool outsideKnown_ = false; // the terminal's cells outside the view are blank
  Viewport view_{};           // the viewport of the last frame
  int top_ = 1;               // the terminal's row of the view's first row
  bool viewShown_ = false;    // the screen holds view_, not a cleared screen
  int atRow_ = 0;             // the terminal's cursor; 0 where unknown
  int atCol_ = 0;
  bool visible_ = false;    // the terminal's cursor is shown
  bool shapeKnown_ = false; // shape_ was sent since the modes were set
  CursorShape shape_ = CursorShape::kUnderline;
};

} // namespace vant

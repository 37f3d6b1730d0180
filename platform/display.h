// The text page of the console display: a grid of character cells, one cursor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vant {

// One character cell: a code-page-437 byte and its colour attribute.
struct Cell {
  std::uint8_t ch = ' ';    // the byte shown, as its code-page-437 glyph
  std::uint8_t attr = 0x07; // colour attribute; 07h is light grey on black
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The shape the visible cursor takes.
enum class CursorShape : std::uint8_t {
  kUnderline, // overwrite mode: a thin line at the bottom of the cell
  kHalfBlock, // insert mode: the lower half of the cell
};

// What the display holds: what a program writes here is what the user sees.
struct TextPage {
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr std::size_t kCells = std::size_t{kRows} * std::size_t{kCols};
  // The place of cell (row, col), both counted from 1, in a row-major array of kCells.
  static constexpr std::size_t Index(int row, int col) {
    return static_cast<std::size_t>(row - 1) * std::size_t{kCols} +
           static_cast<std::size_t>(col - 1);
  }
  std::array<Cell, kCells> cells{};                  // row-major, row 1 first
  int cursorRow = 1;                                 // 1 to kRows
  int cursorCol = 1;                                 // 1 to kCols
  bool cursorVisible = false;                        // shown only while a key is awaited
  CursorShape cursorShape = CursorShape::kUnderline; // shape when visible
  int writtenRow = 1;                                // the cell the program wrote last
  int writtenCol = 1;

  Cell& At(int row, int col) { return cells[Index(row, col)]; }
  const Cell& At(int row, int col) const { return cells[Index(row, col)]; }
  // Stores a character that the program writes; a display that shows only part of the page
  // keeps the cell written last in view while the cursor is hidden.
  void Write(int row, int col, Cell c) {
    At(row, col) = c;
    writtenRow = row;
    writtenCol = col;
  }
};

// The display device. The page is written directly; Present() makes the user see it.
class Display {
 public:
  virtual ~Display() = default;

  // The page that the program writes. Its size is fixed at 80 x 25.
  virtual TextPage& Page() = 0;

  // Shows the page. With force false the display may skip the frame when one went out
  // very recently (a busy program is limited to about 60 frames a second); with force true
  // the page always reaches the user before the call returns.
  virtual void Present(bool force) = 0;

  // True when Present(false) would send a frame now. Lets a busy writer settle deferred work
  // only when the user is about to see it.
  virtual bool FrameDue() = 0;

  // Sounds the system beep (the BEL of the console).
  virtual void Beep() = 0;
};

} // namespace vant

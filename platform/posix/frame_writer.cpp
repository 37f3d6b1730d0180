#include "platform/posix/frame_writer.h"

#include <algorithm>
#include <cstdlib>

#include "platform/cp437.h"

namespace vant {

namespace {

// What front_ holds where the terminal's cell is not known: no cell is shown as 00h.
constexpr std::uint8_t kUnknownCell = 0x00;

// 00h and 20h both show as a blank.
std::uint8_t Shown(std::uint8_t ch) {
  return ch == 0x00 ? ' ' : ch;
}

// CSI n final, with n left out where it is 1 (the default).
void AppendCsi(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) AppendDecimal(out, n);
  out.push_back(final);
}

// CSI row;col H, with row counted on the terminal.
void AppendCup(std::string& out, int row, int col) {
  out += "\x1b[";
  if (row != 1) AppendDecimal(out, row);
  if (col != 1) {
    out.push_back(';');
    AppendDecimal(out, col);
  }
  out.push_back('H');
}

int Anchor(int at, int shown, int size) {
  const int first = at <= shown ? 1 : at - shown + 1;
  return std::clamp(first, 1, size - shown + 1);
}

} // namespace

void AppendDecimal(std::string& out, int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (len > 0) out.push_back(buf[--len]);
}

Viewport ViewportFor(const TextPage& page, int termRows, int termCols) {
  Viewport v;
  v.rows = std::clamp(termRows, 1, TextPage::kRows);
  v.cols = std::clamp(termCols, 1, TextPage::kCols);
  const int row = page.cursorVisible ? page.cursorRow : page.writtenRow;
  const int col = page.cursorVisible ? page.cursorCol : page.writtenCol;
  v.top = Anchor(row, v.rows, TextPage::kRows);
  v.left = Anchor(col, v.cols, TextPage::kCols);
  return v;
}

void FrameWriter::ModesSet() {
  visible_ = false;
  shapeKnown_ = false;
}

void FrameWriter::Clear(std::string& out) {
  if (visible_) {
    out += "\x1b[?25l";
    visible_ = false;
  }
  out += "\x1b[H\x1b[J";
  front_.fill(' ');
  outsideKnown_ = true;
  viewShown_ = false;
  top_ = 1;
  atRow_ = 1;
  atCol_ = 1;
}

void FrameWriter::Restart() {
  front_.fill(kUnknownCell);
  outsideKnown_ = false;
  viewShown_ = false;
  atRow_ = 0;
  atCol_ = 0;
}

void FrameWriter::Moved(int top, int scrollUp, int termRows, std::string& out) {
  if (scrollUp > 0) {
    if (visible_) {
      out += "\x1b[?25l";
      visible_ = false;
    }
    AppendCup(out, termRows, 1);
    out.append(static_cast<std::size_t>(scrollUp), '\n');
  }
  top_ = top;
  Restart();
}

void FrameWriter::MoveTo(std::string& out, int atRow, int atCol, int row, int col,
                         const std::uint8_t* cells) const {
  std::string best;
  AppendCup(best, top_ + row - 1, col);
  if (atRow == 0) {
    out += best;
    return;
  }
  auto consider = [&best](const std::string& candidate) {
    if (candidate.size() < best.size()) best = candidate;
  };
  std::string vertical;
  if (row > atRow) {
    const int d = row - atRow;
    std::string cud;
    AppendCsi(cud, d, 'B');
    // LF moves one row down and keeps the column: raw mode sends it as it is, and it never
    // meets the bottom of the screen here.
    vertical = static_cast<std::size_t>(d) <= cud.size()
                   ? std::string(static_cast<std::size_t>(d), '\n')
                   : cud;
  } else if (row < atRow) {
    AppendCsi(vertical, atRow - row, 'A');
  }
  if (vertical.size() >= best.size()) {
    out += best;
    return;
  }
  // The unchanged cells from `from` up to col, written through, when given.
  auto through = [&](int from) -> std::string {
    std::string text;
    for (int c = from; c < col; ++c) {
      text += Cp437GlyphUtf8(cells[c - 1]);
      if (text.size() >= best.size()) break;
    }
    return text;
  };
  if (atCol == col) consider(vertical);
  if (atCol != 0 && atCol < col) {
    std::string cuf = vertical;
    AppendCsi(cuf, col - atCol, 'C');
    consider(cuf);
    if (cells != nullptr) consider(vertical + through(atCol));
  }
  if (atCol > col) {
    std::string cub = vertical;
    AppendCsi(cub, atCol - col, 'D');
    consider(cub);
  }
  std::string cr = vertical + "\r";
  if (col == 1) {
    consider(cr);
  } else {
    std::string cuf = cr;
    AppendCsi(cuf, col - 1, 'C');
    consider(cuf);
    if (cells != nullptr) consider(cr + through(1));
    std::string cha = vertical;
    cha += "\x1b[";
    AppendDecimal(cha, col);
    cha.push_back('G');
    consider(cha);
  }
  out += best;
}

void FrameWriter::DrawRow(const TextPage& page, const Viewport& view, int termCols, int row,
                          bool clearRight, std::string& out) {
  // The row as it is to be shown, one byte per terminal column (index col - 1).
  const Cell* from = &page.At(view.top + row - 1, view.left);
  const std::uint8_t* shown = &Front(row, 1);
  int first = 0;
  while (first < view.cols && Shown(from[first].ch) == shown[first]) ++first;
  if (first == view.cols) return;
  std::array<std::uint8_t, TextPage::kCols> want{};
  for (int c = 0; c < view.cols; ++c) want[static_cast<std::size_t>(c)] = Shown(from[c].ch);
  int tail = view.cols + 1; // the first column of the blank tail
  while (tail > 1 && want[static_cast<std::size_t>(tail - 2)] == ' ') --tail;
  const std::uint8_t* cells = want.data();

  // Two ways: every changed cell written, or the blank tail cleared with EL. The shorter wins.
  struct Plan {
    std::string bytes;
    int atRow;
    int atCol;
  };
  auto plan = [&](bool clearTail) {
    Plan p{{}, atRow_, atCol_};
    for (int c = first + 1; c <= view.cols; ++c) {
      const std::uint8_t ch = cells[c - 1];
      if (ch == shown[c - 1]) continue;
      if (p.atRow != row || p.atCol != c) MoveTo(p.bytes, p.atRow, p.atCol, row, c, cells);
      p.atRow = row;
      if (clearTail && c >= tail) {
        p.bytes += "\x1b[K";
        p.atCol = c;
        break;
      }
      p.bytes += Cp437GlyphUtf8(ch);
      // With autowrap off the cursor stays on the last column; take it as unknown there.
      p.atCol = c < termCols ? c + 1 : 0;
    }
    return p;
  };
  Plan best = plan(false);
  if (clearRight) {
    // Only EL reaches the cells right of the view: after a blank tail, or after the last
    // column in view, where the cursor then stands (autowrap is off).
    best = plan(true);
    if (tail > view.cols) best.bytes += "\x1b[K";
  } else if (tail <= view.cols) {
    Plan el = plan(true);
    if (el.bytes.size() < best.bytes.size()) best = std::move(el);
  }
  out += best.bytes;
  atRow_ = best.atRow;
  atCol_ = best.atCol;
  std::copy_n(want.begin(), view.cols, &Front(row, 1));
}

void FrameWriter::Frame(const TextPage& page, const Viewport& view, int termRows, int termCols,
                        std::string& out) {
  std::string body;
  if (viewShown_ && (view.rows != view_.rows || view.cols != view_.cols)) Restart();
  // When only the rows in view moved, scrolling the screen may keep most of it.
  const int shift = view.top - view_.top;
  if (!outsideKnown_) {
    const bool clearRight = termCols > view.cols;
    for (int r = 1; r <= view.rows; ++r) DrawRow(page, view, termCols, r, clearRight, body);
    if (termRows > top_ + view.rows - 1) {
      // The rows below the grid, from column 1 of the first of them: never from the top left,
      // which some terminals take as a clear of the whole screen.
      MoveTo(body, atRow_, atCol_, view.rows + 1, 1, nullptr);
      body += "\x1b[J";
      atRow_ = view.rows + 1;
      atCol_ = 1;
    }
    outsideKnown_ = true;
  } else if (!viewShown_ || view.left != view_.left || shift == 0 || std::abs(shift) >= view.rows) {
    for (int r = 1; r <= view.rows; ++r) DrawRow(page, view, termCols, r, false, body);
  } else {
    FrameWriter plain = *this;
    for (int r = 1; r <= view.rows; ++r) plain.DrawRow(page, view, termCols, r, false, body);
    FrameWriter scrolled = *this;
    // The terminal has exactly view.rows rows here (fewer than the page's), so the view stands
    // from its top row. Line feeds on its bottom row scroll it up, reverse index on its top row
    // down: every terminal knows these.
    std::string alt;
    const int n = view.rows;
    const int col = atCol_ != 0 ? atCol_ : 1;
    MoveTo(alt, atRow_, atCol_, shift > 0 ? n : 1, col, nullptr);
    for (int k = 0; k < std::abs(shift); ++k) alt += shift > 0 ? "\n" : "\x1bM";
    scrolled.atRow_ = shift > 0 ? n : 1;
    scrolled.atCol_ = col;
    auto row = [&scrolled](int r) { return &scrolled.Front(r, 1); };
    const auto width = static_cast<std::size_t>(TextPage::kCols);
    if (shift > 0) {
      for (int r = 1; r <= n - shift; ++r) std::copy_n(row(r + shift), width, row(r));
      for (int r = n - shift + 1; r <= n; ++r) std::fill_n(row(r), width, ' ');
    } else {
      for (int r = n; r > -shift; --r) std::copy_n(row(r + shift), width, row(r));
      for (int r = 1; r <= -shift; ++r) std::fill_n(row(r), width, ' ');
    }
    for (int r = 1; r <= view.rows; ++r) scrolled.DrawRow(page, view, termCols, r, false, alt);
    if (alt.size() < body.size()) {
      *this = scrolled;
      body = std::move(alt);
    } else {
      *this = plain;
    }
  }
  view_ = view;
  viewShown_ = true;
  if (!body.empty() && visible_) {
    out += "\x1b[?25l";
    visible_ = false;
  }
  out += body;
  if (!page.cursorVisible) {
    if (visible_) {
      out += "\x1b[?25l";
      visible_ = false;
    }
    return;
  }
  const int row = std::clamp(page.cursorRow - view.top + 1, 1, view.rows);
  const int col = std::clamp(page.cursorCol - view.left + 1, 1, view.cols);
  const bool shapeDue = !shapeKnown_ || shape_ != page.cursorShape;
  if (visible_ && !shapeDue && atRow_ == row && atCol_ == col) return;
  if (atRow_ != row || atCol_ != col) {
    // Writing cells through is only for a hidden cursor: a shown one never passes over text.
    MoveTo(out, atRow_, atCol_, row, col, visible_ ? nullptr : &Front(row, 1));
    atRow_ = row;
    atCol_ = col;
  }
  if (shapeDue) {
    if (linuxConsole_) {
      out += page.cursorShape == CursorShape::kHalfBlock ? "\x1b[?4c" : "\x1b[?2c";
    } else {
      out += page.cursorShape == CursorShape::kHalfBlock ? "\x1b[2 q" : "\x1b[4 q";
    }
    shape_ = page.cursorShape;
    shapeKnown_ = true;
  }
  if (!visible_) {
    out += "\x1b[?25h";
    visible_ = true;
  }
}

void FrameWriter::End(const TextPage& page, bool belowGrid, std::string& out) const {
  const int row = page.cursorRow - view_.top + 1;
  if (!belowGrid && page.cursorCol == 1 && row >= 1 && row <= view_.rows) {
    AppendCup(out, top_ + row - 1, 1);
    return;
  }
  AppendCup(out, top_ + view_.rows - 1, 1);
  out.push_back('\n');
}

} // namespace vant

/*
 * Turns texts, numbers and control bytes into cells of the grid, or into bytes of stream_ when
 * standard output is not the console. Texts and numbers pass through the fit rule or the active
 * template, then reach PutBytes or EmitPlain, which choose between grid and stream. The cursor
 * lives in row_ and col_; SyncCursor copies it to the page, so code that moves it must sync
 * afterwards. The program's operations call WriteDeferred before they move the cursor or write, so
 * held-back output lands ahead of theirs.
 */
#include "console/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/digit_template.h"
#include "console/numbers.h"
#include "support/scan.h"

namespace vant {

Screen::Screen(Display& display, StdStreams& streams, bool stdoutIsConsole)
    : display_(display),
      streams_(streams),
      stdoutIsConsole_(stdoutIsConsole),
      streamMode_(!stdoutIsConsole),
      stream_(streams) {
  // Output goes on from wherever the page's cursor already stands.
  TextPage& page = display_.Page();
  row_ = page.cursorRow;
  col_ = page.cursorCol;
  page.cursorVisible = false;
}

void Screen::WriteDeferredNow() {
  if (deferred_ == nullptr || writingDeferred_) return;
  // The writer uses the ordinary operations, which call WriteDeferred again; clearing this first,
  // with the flag below, keeps that from recursing. Reset lowers the flag even when the writer
  // leaves by an exception.
  deferredHeld_ = false;
  writingDeferred_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{writingDeferred_};
  deferred_->WriteDeferred();
}

void Screen::SyncCursor() {
  TextPage& page = display_.Page();
  page.cursorRow = row_;
  // col_ may be 81 after a full row; the page then gets column 80.
  page.cursorCol = std::min(col_, kCols);
}

void Screen::SetCursor(int row, int col) {
  row_ = row;
  col_ = col;
  SyncCursor();
}

// --- the grid ---

void Screen::BlankRows(int first, int last) {
  TextPage& page = display_.Page();
  for (int r = first; r <= last; ++r) {
    std::fill_n(&page.At(r, 1), kCols, Cell{' ', kAttr});
  }
}

void Screen::BlankRow(int row) {
  BlankRows(row, row);
}

void Screen::ClearWindowAndLastRow() {
  BlankRows(top_, bottom_);
  // Row 25 is blanked even when it lies outside the window.
  if (bottom_ < kRows) BlankRows(kRows, kRows);
}

void Screen::ScrollWindow() {
  TextPage& page = display_.Page();
  // A one-row window has nothing to move and is only blanked. Rows 1 to 24 move 23 rows, 1840
  // cells; source and target overlap, hence memmove.
  if (bottom_ > top_) {
    std::memmove(&page.At(top_, 1), &page.At(top_ + 1, 1),
                 sizeof(Cell) * static_cast<std::size_t>(kCols * (bottom_ - top_)));
  }
  BlankRows(bottom_, bottom_);
  ++scrolls_;
}

void Screen::ScrollWholeScreen() {
  TextPage& page = display_.Page();
  std::memmove(&page.At(1, 1), &page.At(2, 1),
               sizeof(Cell) * static_cast<std::size_t>(kCols * (kRows - 1)));
  BlankRows(kRows, kRows);
}

void Screen::LineEnd() {
  if (streamMode_) {
    stream_.LineEnd();
    return;
  }
  GridLineEnd();
}

void Screen::GridLineEnd() {
  col_ = 1;
  // A line end on row 25 returns to the window's bottom row, which then scrolls to make room. With
  // window 1 to 24 the cursor ends on row 24, column 1.
  if (row_ == kRows) row_ = bottom_;
  if (row_ == bottom_) {
    ScrollWindow();
  } else if (row_ < kRows) {
    ++row_;
  }
  SyncCursor();
}

void Screen::PutGlyph(std::uint8_t b) {
  // The wrap waits for the next glyph: filling column 80 leaves col_ at 81 without scrolling, so a
  // line end right after a full row moves down once, not twice.
  if (col_ > kCols) GridLineEnd();
  display_.Page().Write(row_, col_, Cell{b, kAttr});
  ++col_;
}

void Screen::PutByte(std::uint8_t b) {
  if (streamMode_) {
    stream_.Byte(b);
    return;
  }
  GridByte(b);
}

void Screen::GridByte(std::uint8_t b) {
  const bool inWindow = row_ >= top_ && row_ <= bottom_;
  switch (b) {
    case 0x07:
      // Shown first, so that the text written before the bell is visible when it sounds.
      Present();
      display_.Beep();
      return;
    case 0x09:
      // Writes at least one blank and stops at column 9, 17 and so on: from column 3 that is six
      // blanks. From column 75 it stops at 81, leaving the wrap pending.
      do {
        PutGlyph(' ');
      } while ((col_ - 1) % 8 != 0);
      break;
    case 0x0A:
    case 0x0D:
      GridLineEnd();
      return;
    case 0x0B:
      row_ = top_;
      col_ = 1;
      break;
    case 0x0C:
      ClearWindowAndLastRow();
      row_ = top_;
      col_ = 1;
      break;
    case 0x1C:
      // At the row's end the cursor goes on to the next row only inside the window and above its
      // bottom row; elsewhere it stays.
      if (col_ < kCols) {
        ++col_;
      } else if (inWindow && row_ != bottom_) {
        ++row_;
        col_ = 1;
      }
      break;
    case 0x1D:
      if (col_ > 1) {
        --col_;
      } else if (inWindow && row_ != top_) {
        --row_;
        col_ = kCols;
      }
      break;
    case 0x1E:
      if (inWindow && row_ != top_) --row_;
      break;
    case 0x1F:
      if (inWindow && row_ != bottom_) ++row_;
      break;
    default:
      PutGlyph(b);
      break;
  }
  SyncCursor();
}

void Screen::ConsoleOut(std::uint8_t b) {
  WriteDeferred();
  if (!stdoutIsConsole_) {
    // Stream bytes gathered earlier must leave first, or this byte would overtake them.
    FlushStream();
    streams_.Write(&b, 1);
    return;
  }
  switch (b) {
    case 0x07:
      Present();
      display_.Beep();
      return;
    case 0x0D:
      col_ = 1;
      break;
    case 0x0A:
      if (row_ == kRows) {
        ScrollWholeScreen();
      } else {
        ++row_;
      }
      break;
    default:
      // The same delayed wrap as in PutGlyph, but it ignores the text window: past row 25 all rows
      // scroll.
      if (col_ > kCols) {
        col_ = 1;
        if (row_ == kRows) {
          ScrollWholeScreen();
        } else {
          ++row_;
        }
      }
      display_.Page().Write(row_, col_, Cell{b, kAttr});
      ++col_;
      break;
  }
  SyncCursor();
}

// --- stream mode ---

void Screen::FlushStream() {
  stream_.Flush();
}

// --- presentation ---

void Screen::Idle() {
  if (display_.FrameDue()) {
    WriteDeferred();
    SyncCursor();
    display_.Present(false);
  }
}

void Screen::Present() {
  // The order matters: the deferred writer may add to the stream buffer and move the cursor, so it
  // runs before the flushes and the sync.
  WriteDeferred();
  FlushStream();
  streams_.Flush();
  SyncCursor();
  display_.Present(true);
}

void Screen::ShowCursor(CursorShape shape) {
  TextPage& page = display_.Page();
  SyncCursor();
  page.cursorShape = shape;
  page.cursorVisible = true;
}

void Screen::HideCursor() {
  display_.Page().cursorVisible = false;
}

// --- operations ---

void Screen::ClearScreen(const Site& /*site*/) {
  WriteDeferred();
  ClearWindowAndLastRow();
  row_ = top_;
  col_ = 1;
  SyncCursor();
}

void Screen::LocateCursor(std::optional<int> row, std::optional<int> col, const Site& site) {
  WriteDeferred();
  if (row && (*row < 0 || *row > 255)) Raise(err::kIllegalFunctionCall, site);
  if (col && (*col < 0 || *col > 255)) Raise(err::kIllegalFunctionCall, site);
  // Row 25 is accepted even outside the window. Every check precedes the assignments below, so a
  // refused call leaves the cursor where it was.
  if (row && !((*row >= top_ && *row <= bottom_) || *row == kRows)) {
    Raise(err::kIllegalFunctionCall, site);
  }
  if (col && (*col < 1 || *col > kCols)) Raise(err::kIllegalFunctionCall, site);
  if (row) row_ = *row;
  if (col) col_ = *col;
  SyncCursor();
}

void Screen::SetTextWindow(int top, int bottom, const Site& site) {
  // In stream mode the window keeps its start-up rows, and even bad arguments raise nothing.
  if (streamMode_) return;
  WriteDeferred();
  if (top < 1 || top > bottom || bottom > kRows) Raise(err::kIllegalFunctionCall, site);
  top_ = top;
  bottom_ = bottom;
  row_ = top;
  col_ = 1;
  SyncCursor();
}

void Screen::ResetTextWindow(const Site& /*site*/) {
  if (streamMode_) return;
  WriteDeferred();
  top_ = 1;
  bottom_ = kRows;
  row_ = 1;
  col_ = 1;
  SyncCursor();
}

void Screen::FitItem(std::size_t length) {
  if (length == 0) return;
  const int k = streamMode_ ? stream_.Column() : col_;
  // 81 - k is the room left in the row: at column 70, 11 bytes fit and 12 start a new line. At
  // column 1 a line end would gain nothing, so longer texts simply wrap.
  if (k != 1 && static_cast<long>(length) > 81L - k) LineEnd();
}

void Screen::WriteText(std::string_view text, bool endLine, const Site& site) {
  WriteDeferred();
  if (templateActive_) {
    // A null number marks the value as a text.
    TemplateValue(nullptr, text, site);
  } else {
    FitItem(text.size());
    PutBytes(text);
  }
  if (endLine) {
    LineEnd();
    templateActive_ = false;
  }
}

bool Screen::IsPlain(std::string_view text) {
  return FindStreamSpecial(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) ==
         text.size();
}

void Screen::WritePlain(std::string_view text, bool endLine, const Site& site) {
  // Only the stream can skip looking at the bytes; on the grid other control bytes, such as a tab,
  // still act.
  if (!streamMode_ || templateActive_) {
    WriteText(text, endLine, site);
    return;
  }
  WriteDeferred();
  FitItem(text.size());
  EmitPlain(text);
  if (endLine) {
    LineEnd();
    templateActive_ = false;
  }
}

void Screen::EmitPlain(std::string_view text) {
  if (!streamMode_) {
    PutBytes(text);
    return;
  }
  stream_.Plain(text);
}

void Screen::WriteNumber(std::int64_t n, const Site& site) {
  WriteDeferred();
  if (templateActive_) {
    TemplateValue(&n, {}, site);
    return;
  }
  char buf[kFreeFormatMax];
  const std::size_t len = FormatFree(n, buf);
  FitItem(len);
  PutBytes(std::string_view(buf, len));
}

void Screen::BeginTemplate(std::string_view tpl, const Site& /*site*/) {
  WriteDeferred();
  templateActive_ = true;
  // Beginning the same template again keeps its parsed form; only the position restarts.
  if (templateText_ != tpl) {
    templateText_.assign(tpl);
    simple_.reset();
    // A template of literal text and one plain run of "#" at its very end, the only kind the
    // program itself uses, is kept parsed so that each number costs no parsing.
    const std::size_t hash = tpl.find('#');
    if (hash != std::string_view::npos && hash > 0) {
      const std::string_view lead = tpl.substr(0, hash);
      const std::string_view run = tpl.substr(hash);
      const bool plainLead = lead.find_first_of("!&\\_$*+.#,^") == std::string_view::npos;
      const bool plainRun = run.find_first_not_of('#') == std::string_view::npos;
      // "Total: ###" gives the lead "Total: " and width 3. The limit of 24 matches the digits
      // buffer in TemplateValue.
      if (plainLead && plainRun && run.size() <= 24) {
        simple_.emplace(
            SimpleTemplate{std::string(lead), static_cast<int>(run.size()), IsPlain(lead)});
      }
    }
  }
  templatePos_ = 0;
}

void Screen::EndStatement(const Site& /*site*/) {
  WriteDeferred();
  templateActive_ = false;
}

void Screen::PutBytes(std::string_view text) {
  if (streamMode_) {
    stream_.Bytes(text);
    return;
  }
  for (char c : text) GridByte(static_cast<std::uint8_t>(c));
}

// --- digit templates ---

void Screen::WriteLiteralsUntilField(const Site& site, bool mustFindField) {
  const std::string& t = templateText_;
  std::string literal;
  while (templatePos_ < t.size()) {
    // An underscore makes the next character literal, so "_#" writes "#" and starts no field.
    if (t[templatePos_] == '_' && templatePos_ + 1 < t.size()) {
      literal.push_back(t[templatePos_ + 1]);
      templatePos_ += 2;
      continue;
    }
    if (FieldAt(t, templatePos_)) break;
    literal.push_back(t[templatePos_]);
    ++templatePos_;
  }
  PutBytes(literal);
  if (templatePos_ >= t.size()) {
    // Past the end the template starts over for the next value. A template without any field
    // raises, but only after its literals are written.
    templatePos_ = 0;
    if (mustFindField) Raise(err::kIllegalFunctionCall, site);
  }
}

void Screen::TemplateValue(const std::int64_t* number, std::string_view text, const Site& site) {
  // One number uses up the whole simple template, so templatePos_ stays 0 and the next number
  // writes the lead again.
  if (simple_ && number != nullptr && templatePos_ == 0) {
    if (simple_->plainLead) {
      EmitPlain(simple_->lead);
    } else {
      PutBytes(simple_->lead);
    }
    char digits[24];
    char out[32];
    std::size_t len = 0;
    if (*number < 0) out[len++] = '-';
    len += FormatMagnitude(*number, out + len);
    const auto width = static_cast<std::size_t>(simple_->width);
    // The sign counts towards the width. In width 3, 42 becomes " 42", while -1234 does not fit
    // and is written whole as "%-1234".
    if (len > width) {
      EmitPlain("%");
      EmitPlain(std::string_view(out, len));
    } else {
      std::memset(digits, ' ', width - len);
      std::memcpy(digits + (width - len), out, len);
      EmitPlain(std::string_view(digits, width));
    }
    return;
  }
  // Later fields need no such call, because the literals before them were written after the
  // previous value.
  if (templatePos_ == 0) WriteLiteralsUntilField(site, true);
  const std::optional<TemplateField> field = FieldAt(templateText_, templatePos_);
  if (!field) Raise(err::kIllegalFunctionCall, site); // cannot happen: literals stop at fields
  if (field->numeric != (number != nullptr)) Raise(err::kTypeMismatch, site);
  if (field->numeric && field->number.digits + std::max(field->number.decimals, 0) > 24) {
    Raise(err::kIllegalFunctionCall, site);
  }
  std::string out;
  if (field->numeric) {
    out = FormatField(*number, field->number);
  } else if (field->stringWidth == 0) {
    out.assign(text);
  } else {
    // Cut or padded to the field: in width 5, "AB" gains three blanks and "ABCDEFG" becomes
    // "ABCDE".
    out.assign(text.substr(0, static_cast<std::size_t>(field->stringWidth)));
    out.resize(static_cast<std::size_t>(field->stringWidth), ' ');
  }
  PutBytes(out);
  templatePos_ += field->length;
  // Writes the text up to the next field at once, or to the template's end, which rewinds it.
  WriteLiteralsUntilField(site, false);
}

} // namespace vant

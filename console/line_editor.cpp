#include "console/line_editor.h"

#include <algorithm>
#include <cstring>

#include "console/function_key_line.h"

namespace vant {

namespace {

// The control characters that the editor acts on, as the keys send them.
namespace ctl {
constexpr std::uint8_t kBreak = 0x03;        // Ctrl-C
constexpr std::uint8_t kWordLeft = 0x02;     // Ctrl-B, also Ctrl-Left
constexpr std::uint8_t kEraseToEnd = 0x05;   // Ctrl-E, also Ctrl-End
constexpr std::uint8_t kWordRight = 0x06;    // Ctrl-F, also Ctrl-Right
constexpr std::uint8_t kBell = 0x07;         // Ctrl-G
constexpr std::uint8_t kBackspace = 0x08;    // Backspace, Ctrl-H
constexpr std::uint8_t kTab = 0x09;          // Tab, Ctrl-I
constexpr std::uint8_t kLineFeed = 0x0A;     // Ctrl-J, Ctrl-Enter
constexpr std::uint8_t kHome = 0x0B;         // Ctrl-K, also Home
constexpr std::uint8_t kFormFeed = 0x0C;     // Ctrl-L
constexpr std::uint8_t kEnter = 0x0D;        // Enter, Ctrl-M
constexpr std::uint8_t kEnd = 0x0E;          // Ctrl-N, also End
constexpr std::uint8_t kInsertMode = 0x12;   // Ctrl-R, also Ins
constexpr std::uint8_t kFunctionKeys = 0x14; // Ctrl-T: the function-key line on or off
constexpr std::uint8_t kEraseLine = 0x15;    // Ctrl-U
constexpr std::uint8_t kEscape = 0x1B;       // Esc
constexpr std::uint8_t kCursorRight = 0x1C;  // Ctrl-\, also Right
constexpr std::uint8_t kCursorLeft = 0x1D;   // Ctrl-], also Left
constexpr std::uint8_t kCursorUp = 0x1E;     // Ctrl-6
constexpr std::uint8_t kCursorDown = 0x1F;   // Ctrl--
} // namespace ctl

bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Control bytes that the editor puts into the line as characters, as it does printable ones.
bool IsCharacterControl(std::uint8_t b) {
  // Together with the codes in ctl these make up 01h to 1Fh. Feed tests this set first, so a code
  // listed here never reaches its switch.
  switch (b) {
    case 0x01:
    case 0x04:
    case 0x0F:
    case 0x10:
    case 0x11:
    case 0x13:
    case 0x16:
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x1A:
      return true;
    default:
      return false;
  }
}

// Picks the extended keys that answer with a beep; codes that are neither handled in Feed nor
// listed here are ignored silently.
bool IsRefusedScan(std::uint8_t s) {
  if (s == scan::kUp || s == scan::kDown || s == scan::kCtrlHome || s == scan::kCtrlPgDn ||
      s == scan::kPgUp || s == scan::kPgDn || s == scan::kCtrlPgUp || s == scan::kShiftTab ||
      s == scan::kCtrlPrtSc || s == scan::kNulKey || s == scan::kRefused) {
    return true;
  }
  if ((s >= scan::kAltQ && s <= scan::kAltP) || (s >= scan::kAltA && s <= scan::kAltL) ||
      (s >= scan::kAltZ && s <= scan::kAltM)) {
    return true; // Alt with a letter
  }
  if (s >= scan::kAlt1 && s <= scan::kAltEquals) return true;  // Alt with a digit, "-" or "="
  if (s >= scan::kShiftF1 && s <= scan::kAltF10) return true;  // Shift, Ctrl, Alt with F1 to F10
  if (s >= scan::kShiftF11 && s <= scan::kAltF12) return true; // ... and with F11, F12
  return false;
}

} // namespace

LineEditor::LineEditor(Screen& screen, bool echo) : screen_(screen), echo_(echo) {
  if (echo_ && screen_.Col() > Screen::kCols) {
    // An entry that would start past the end of a row starts at column 1 of the next one.
    screen_.GridByte(' ');
    screen_.SetCursor(screen_.Row(), screen_.Col() - 1);
  }
  startRow_ = screen_.Row();
  // Without echo the step above is skipped and the column may still lie past the row's end, so it
  // is limited here.
  startCol_ = std::min(screen_.Col(), Screen::kCols);
}

void LineEditor::Beep() {
  screen_.ConsoleOut(ctl::kBell);
}

// Counts cells on from the start position: with startCol_ 75, index 10 gives linear 84, which is
// column 5 of the row after startRow_.
void LineEditor::PutAt(std::size_t index, std::uint8_t b) {
  const int linear = startCol_ - 1 + static_cast<int>(index);
  const int row = startRow_ + linear / Screen::kCols;
  const int col = linear % Screen::kCols + 1;
  const int top = screen_.WindowTop();
  if (col == 1 && index > 0) {
    // The cell after column 80 of the row above: writing there moves on to the next row,
    // scrolling the window when that row lies below it.
    if (row - 1 < top && startRow_ >= top) return;
    screen_.SetCursor(row - 1, Screen::kCols + 1);
  } else {
    if (row < 1) return;
    screen_.SetCursor(std::min(row, Screen::kRows), col);
  }
  // Only the difference in the scroll count tells whether this one byte moved the window.
  const std::uint64_t before = screen_.ScrollCount();
  screen_.GridByte(b);
  const auto scrolled = static_cast<int>(screen_.ScrollCount() - before);
  if (scrolled > 0 && startRow_ >= top && startRow_ <= screen_.WindowBottom()) {
    // The text has moved up with the window, so its start must follow or later indexes would map
    // to rows too low.
    startRow_ -= scrolled;
  }
}

void LineEditor::Redraw(std::size_t from) {
  if (!echo_) return;
  // Going on to the old length blanks what a shorter line leaves behind: after one character of a
  // shown "abcd" is erased, index 3 gets a blank.
  const std::size_t end = std::max(line_.size(), shown_);
  for (std::size_t i = from; i < end; ++i) {
    PutAt(i, i < line_.size() ? static_cast<std::uint8_t>(line_[i]) : ' ');
  }
  shown_ = line_.size();
  PlaceCursor();
}

void LineEditor::PlaceCursor() {
  if (!echo_) return;
  const int linear = startCol_ - 1 + static_cast<int>(pos_);
  const int col = linear % Screen::kCols + 1;
  if (col == 1 && pos_ > 0) {
    // Show the cursor on column 1 by writing that cell again and stepping back onto it.
    PutAt(pos_, pos_ < line_.size() ? static_cast<std::uint8_t>(line_[pos_]) : ' ');
    screen_.SetCursor(screen_.Row(), 1);
    return;
  }
  const int row = startRow_ + linear / Screen::kCols;
  screen_.SetCursor(std::clamp(row, 1, Screen::kRows), col);
}

// Takes the text whole or not at all: if the result would pass kMaxLine, it beeps and leaves line
// and position alone. In overwrite mode only growth past the end counts, so a full line can still
// be overtyped.
void LineEditor::Insert(std::string_view text) {
  const std::size_t newSize =
      insert_ ? line_.size() + text.size() : std::max(line_.size(), pos_ + text.size());
  if (newSize > kMaxLine) {
    Beep();
    return;
  }
  // The redraw must start where the text went in, and pos_ moves on before it.
  const std::size_t from = pos_;
  if (insert_) {
    line_.insert(pos_, text);
  } else {
    // Replaces only what is there and appends the rest: 5 characters at position 8 of a
    // 10-character line replace 2 and make it 13 long.
    line_.replace(pos_, std::min(text.size(), line_.size() - pos_), text);
  }
  pos_ += text.size();
  Redraw(from);
}

// Does not move pos_, yet the redraw places the cursor by it, so callers first set a position that
// is still valid in the shortened line.
void LineEditor::Erase(std::size_t from, std::size_t count) {
  line_.erase(from, count);
  Redraw(from);
}

void LineEditor::AddPending(std::uint8_t ch) {
  // A full run goes into the line before the new key is added, so the order of typing is kept.
  if (pending_.size() >= kMaxPending) FlushPending();
  pending_.push_back(static_cast<char>(ch));
}

void LineEditor::FlushPending() {
  if (pending_.empty()) return;
  const std::string keys = std::move(pending_);
  // A moved-from string has no guaranteed content, so it is emptied explicitly before the next run
  // starts.
  pending_.clear();
  Insert(keys);
}

void LineEditor::ToggleFunctionKeyLine() {
  // Whether the line is shown is asked of the screen, so the state does not end with this editor.
  if (screen_.FunctionKeyLineShown()) {
    screen_.BlankRow(Screen::kRows);
    screen_.SetFunctionKeyLineShown(false);
    return;
  }
  DrawFunctionKeyLine(screen_);
  screen_.SetFunctionKeyLineShown(true);
}

LineEditor::Outcome LineEditor::Feed(const Key& key) {
  const bool extended = key.ascii == 0 || (key.ascii == 0xE0 && key.scan != 0);
  if (!extended && (key.ascii >= 0x20 || IsCharacterControl(key.ascii))) {
    AddPending(key.ascii);
    return Outcome::kContinue;
  }
  FlushPending();
  const Done done = extended ? ExtendedKey(key.scan) : ControlKey(key.ascii);
  if (done.outcome == Outcome::kBreak) pos_ = line_.size();
  if (done.resetsInsert) insert_ = false;
  PlaceCursor();
  return done.outcome;
}

LineEditor::Done LineEditor::ControlKey(std::uint8_t ascii) {
  switch (ascii) {
    case ctl::kEnter:
      return {Outcome::kAccepted, true};
    case ctl::kBackspace:
      EraseBefore();
      return {Outcome::kContinue, false};
    case ctl::kEscape:
    case ctl::kEraseLine:
      pos_ = 0;
      Erase(0, line_.size());
      break;
    case ctl::kCursorLeft:
      if (pos_ > 0) --pos_;
      break;
    case ctl::kCursorRight:
      // Past the end of the line, the cursor moves on over a blank it adds.
      if (pos_ < line_.size()) {
        ++pos_;
      } else {
        Insert(" ");
      }
      break;
    case ctl::kHome:
      pos_ = 0;
      break;
    case ctl::kEnd:
      pos_ = line_.size();
      break;
    case ctl::kWordLeft:
      pos_ = WordStartBefore(pos_);
      break;
    case ctl::kWordRight:
      pos_ = NextWordStart(pos_);
      break;
    case ctl::kEraseToEnd:
      Erase(pos_, line_.size() - pos_);
      break;
    case ctl::kInsertMode:
      insert_ = !insert_;
      return {Outcome::kContinue, false};
    case ctl::kTab:
      Insert(std::string(8 - pos_ % 8, ' '));
      return {Outcome::kContinue, false};
    case ctl::kFunctionKeys:
      ToggleFunctionKeyLine();
      return {Outcome::kContinue, false};
    case ctl::kBreak:
      return {Outcome::kBreak, true};
    case ctl::kLineFeed:
      break;
    case ctl::kBell:
    case ctl::kFormFeed:
    case ctl::kCursorUp:
    case ctl::kCursorDown:
      Beep();
      return {Outcome::kContinue, false};
    default:
      return {Outcome::kContinue, false};
  }
  return {Outcome::kContinue, true};
}

LineEditor::Done LineEditor::ExtendedKey(std::uint8_t scanCode) {
  // The keys that act as a control key does.
  struct AsControl {
    std::uint8_t scan;
    std::uint8_t ascii;
  };
  static constexpr AsControl kAsControl[] = {
      {scan::kLeft, ctl::kCursorLeft},    {scan::kRight, ctl::kCursorRight},
      {scan::kHome, ctl::kHome},          {scan::kEnd, ctl::kEnd},
      {scan::kCtrlLeft, ctl::kWordLeft},  {scan::kCtrlRight, ctl::kWordRight},
      {scan::kCtrlEnd, ctl::kEraseToEnd}, {scan::kIns, ctl::kInsertMode},
  };
  for (const AsControl& k : kAsControl) {
    if (k.scan == scanCode) return ControlKey(k.ascii);
  }
  switch (scanCode) {
    case scan::kCtrlBreak:
      return {Outcome::kBreak, true};
    case scan::kDel:
      if (pos_ < line_.size()) Erase(pos_, 1);
      return {Outcome::kContinue, false};
    default:
      break;
  }
  const bool functionKey = (scanCode >= scan::kF1 && scanCode <= scan::kF1 + 9) ||
                           scanCode == scan::kF11 || scanCode == scan::kF12;
  // No function key has a text in this program; the other keys it has no use for beep.
  if (!functionKey && IsRefusedScan(scanCode)) Beep();
  return {Outcome::kContinue, false};
}

void LineEditor::EraseBefore() {
  if (pos_ > 0) {
    --pos_;
    Erase(pos_, 1);
  } else if (!line_.empty()) {
    Erase(0, 1);
  }
}

std::size_t LineEditor::WordStartBefore(std::size_t p) const {
  while (p > 0 && !IsWordChar(line_[p - 1])) --p;
  while (p > 0 && IsWordChar(line_[p - 1])) --p;
  return p;
}

std::size_t LineEditor::NextWordStart(std::size_t p) const {
  while (p < line_.size() && IsWordChar(line_[p])) ++p;
  while (p < line_.size() && !IsWordChar(line_[p])) ++p;
  return p;
}

} // namespace vant

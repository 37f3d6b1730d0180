#include "console/line_entry.h"

#include <algorithm>
#include <cstring>

#include "console/function_key_line.h"
#include "console/messages.h"

namespace vant {

namespace {

bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Control bytes that go into the line as characters, as the old editor took them.
bool IsCharacterControl(std::uint8_t b) {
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

bool IsRefusedScan(std::uint8_t s) {
  if (s == scan::kUp || s == scan::kDown || s == scan::kCtrlHome || s == scan::kCtrlPgDn ||
      s == scan::kPgUp || s == scan::kPgDn || s == scan::kCtrlPgUp || s == scan::kShiftTab ||
      s == scan::kCtrlPrtSc || s == scan::kNulKey || s == scan::kRefused) {
    return true;
  }
  if ((s >= 0x10 && s <= 0x19) || (s >= 0x1E && s <= 0x26) || (s >= 0x2C && s <= 0x32)) {
    return true; // Alt with a letter
  }
  if (s >= scan::kAlt1 && s <= 0x83) return true;              // Alt with a digit, "-" or "="
  if (s >= scan::kShiftF1 && s <= 0x71) return true;           // Shift, Ctrl, Alt with F1 to F10
  if (s >= scan::kShiftF11 && s <= scan::kAltF12) return true; // ... and with F11, F12
  return false;
}

} // namespace

// --- the editor ---

LineEditor::LineEditor(Screen& screen, bool echo) : screen_(screen), echo_(echo) {
  if (echo_ && screen_.Col() > Screen::kCols) {
    // An entry that would start past the end of a row starts at column 1 of the next one.
    screen_.GridByte(' ');
    screen_.SetCursor(screen_.Row(), screen_.Col() - 1);
  }
  startRow_ = screen_.Row();
  startCol_ = std::min(screen_.Col(), Screen::kCols);
}

void LineEditor::Beep() {
  screen_.ConsoleOut(0x07);
}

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
  const std::uint64_t before = screen_.ScrollCount();
  screen_.GridByte(b);
  const auto scrolled = static_cast<int>(screen_.ScrollCount() - before);
  if (scrolled > 0 && startRow_ >= top && startRow_ <= screen_.WindowBottom()) {
    startRow_ -= scrolled;
  }
}

void LineEditor::Redraw(std::size_t from) {
  if (!echo_) return;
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

void LineEditor::Insert(std::string_view text) {
  const std::size_t newSize =
      insert_ ? line_.size() + text.size() : std::max(line_.size(), pos_ + text.size());
  if (newSize > kMaxLine) {
    Beep();
    return;
  }
  const std::size_t from = pos_;
  if (insert_) {
    line_.insert(pos_, text);
  } else {
    line_.replace(pos_, std::min(text.size(), line_.size() - pos_), text);
  }
  pos_ += text.size();
  Redraw(from);
}

void LineEditor::Erase(std::size_t from, std::size_t count) {
  line_.erase(from, count);
  Redraw(from);
}

void LineEditor::AddPending(std::uint8_t ch) {
  if (pending_.size() >= kMaxPending) FlushPending();
  pending_.push_back(static_cast<char>(ch));
}

void LineEditor::FlushPending() {
  if (pending_.empty()) return;
  const std::string keys = std::move(pending_);
  pending_.clear();
  Insert(keys);
}

void LineEditor::ToggleFunctionKeyLine() {
  TextPage& page = screen_.Page();
  if (page.functionKeyLine) {
    screen_.BlankRow(Screen::kRows);
    page.functionKeyLine = false;
    return;
  }
  DrawFunctionKeyLine(screen_);
  page.functionKeyLine = true;
}

LineEditor::Outcome LineEditor::Feed(const Key& key) {
  const bool extended = key.ascii == 0 || (key.ascii == 0xE0 && key.scan != 0);
  if (!extended && (key.ascii >= 0x20 || IsCharacterControl(key.ascii))) {
    AddPending(key.ascii);
    return Outcome::kContinue;
  }
  FlushPending();
  bool resetsInsert = true;
  Outcome outcome = Outcome::kContinue;
  if (!extended) {
    switch (key.ascii) {
      case 0x0D:
        outcome = Outcome::kAccepted;
        break;
      case 0x08:
        resetsInsert = false;
        if (pos_ > 0) {
          --pos_;
          Erase(pos_, 1);
        } else if (!line_.empty()) {
          Erase(0, 1);
        }
        break;
      case 0x1B:
      case 0x15:
        pos_ = 0;
        Erase(0, line_.size());
        break;
      case 0x1D:
        if (pos_ > 0) --pos_;
        break;
      case 0x1C:
        if (pos_ < line_.size()) {
          ++pos_;
        } else {
          Insert(" ");
        }
        break;
      case 0x0B:
        pos_ = 0;
        break;
      case 0x0E:
        pos_ = line_.size();
        break;
      case 0x02: {
        std::size_t p = pos_;
        while (p > 0 && !IsWordChar(line_[p - 1])) --p;
        while (p > 0 && IsWordChar(line_[p - 1])) --p;
        pos_ = p;
        break;
      }
      case 0x06: {
        std::size_t p = pos_;
        while (p < line_.size() && IsWordChar(line_[p])) ++p;
        while (p < line_.size() && !IsWordChar(line_[p])) ++p;
        pos_ = p;
        break;
      }
      case 0x05:
        Erase(pos_, line_.size() - pos_);
        break;
      case 0x12:
        resetsInsert = false;
        insert_ = !insert_;
        break;
      case 0x09:
        resetsInsert = false;
        Insert(std::string(8 - pos_ % 8, ' '));
        break;
      case 0x14:
        resetsInsert = false;
        ToggleFunctionKeyLine();
        break;
      case 0x03:
        outcome = Outcome::kBreak;
        break;
      case 0x0A:
        break;
      case 0x07:
      case 0x0C:
      case 0x1E:
      case 0x1F:
        resetsInsert = false;
        Beep();
        break;
      default:
        resetsInsert = false;
        break;
    }
  } else {
    switch (key.scan) {
      case scan::kCtrlBreak:
        outcome = Outcome::kBreak;
        break;
      case scan::kDel:
        resetsInsert = false;
        if (pos_ < line_.size()) Erase(pos_, 1);
        break;
      case scan::kLeft:
        return Feed(Key{0x1D, 0});
      case scan::kRight:
        return Feed(Key{0x1C, 0});
      case scan::kHome:
        return Feed(Key{0x0B, 0});
      case scan::kEnd:
        return Feed(Key{0x0E, 0});
      case scan::kCtrlLeft:
        return Feed(Key{0x02, 0});
      case scan::kCtrlRight:
        return Feed(Key{0x06, 0});
      case scan::kCtrlEnd:
        return Feed(Key{0x05, 0});
      case scan::kIns:
        return Feed(Key{0x12, 0});
      default:
        resetsInsert = false;
        if ((key.scan >= scan::kF1 && key.scan <= scan::kF1 + 9) || key.scan == scan::kF11 ||
            key.scan == scan::kF12) {
          break; // no function key has a text in this program
        }
        if (IsRefusedScan(key.scan)) Beep();
        break;
    }
  }
  if (outcome == Outcome::kBreak) pos_ = line_.size();
  if (resetsInsert) insert_ = false;
  PlaceCursor();
  return outcome;
}

// --- the entry ---

LineEntry::LineEntry(Screen& screen, Keyboard& keyboard, StdStreams& streams, StringSpace& strings,
                     TickClock& clock)
    : screen_(screen), keyboard_(keyboard), streams_(streams), strings_(strings), clock_(clock) {}

void LineEntry::Write(std::string_view text) {
  screen_.PutBytes(text);
}

Key LineEntry::NextKey(bool& endOfInput) {
  endOfInput = false;
  if (streams_.StdinIsConsole()) return keyboard_.ReadKey();
  while (true) {
    const int b = streams_.ReadByte();
    if (b < 0) {
      endOfInput = true;
      return Key{};
    }
    // A host line end, LF or CR LF, ends the answer as Enter does; the LF of a CR LF is part
    // of the same line end, not an answer of its own.
    if (b == 0x0A) {
      if (afterCR_) {
        afterCR_ = false;
        continue;
      }
      return Key{0x0D, 0};
    }
    afterCR_ = b == 0x0D;
    // A NUL byte is the NUL key, never the Ctrl-Break code 0000h.
    if (b == 0x00) return Key{0x00, scan::kNulKey};
    return Key{static_cast<std::uint8_t>(b), 0};
  }
}

bool SplitAnswer(std::string_view line, std::size_t count, std::vector<std::string>& values) {
  values.clear();
  std::size_t p = 0;
  const std::size_t n = line.size();
  auto skipSpace = [&] {
    while (p < n && (line[p] == ' ' || line[p] == '\t' || line[p] == '\n')) ++p;
  };
  for (std::size_t v = 0; v < count; ++v) {
    skipSpace();
    std::string value;
    if (p < n && line[p] == '"') {
      const std::size_t close = line.find('"', p + 1);
      if (close == std::string_view::npos) {
        value = line.substr(p + 1);
        p = n;
      } else {
        value = line.substr(p + 1, close - p - 1);
        p = close + 1;
        skipSpace();
      }
    } else {
      const std::size_t comma = line.find(',', p);
      const std::size_t stop = comma == std::string_view::npos ? n : comma;
      value = line.substr(p, stop - p);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      p = stop;
    }
    if (v + 1 == count) {
      if (p != n) return false;
    } else {
      if (p >= n || line[p] != ',') return false;
      ++p;
    }
    values.push_back(std::move(value));
  }
  return true;
}

LineEntry::Split LineEntry::SplitValues(const std::string& line,
                                        const InputDescriptor& descriptor) {
  values_.clear();
  const std::size_t wanted = descriptor.count > 0 ? descriptor.count - 1u : 0u;
  std::vector<std::string> split;
  if (!SplitAnswer(line, wanted, split)) return Split::kRedo;
  for (auto& value : split) {
    if (!strings_.TryClaim(value.size())) {
      values_.clear();
      return Split::kNoRoom;
    }
    Str made(strings_);
    made.RawBytes() = std::move(value);
    values_.push_back(std::move(made));
  }
  return Split::kOk;
}

void LineEntry::PromptLine(std::string_view prompt, const InputDescriptor& descriptor,
                           const Site& site) {
  const bool stdinConsole = streams_.StdinIsConsole();
  const bool echo = stdinConsole || streams_.StdoutIsConsole();
  while (true) {
    Write(prompt);
    if ((descriptor.flags & 0x01) == 0) Write("? ");
    LineEditor editor(screen_, echo);
    editor.PlaceCursor();
    LineEditor::Outcome outcome = LineEditor::Outcome::kContinue;
    while (outcome == LineEditor::Outcome::kContinue) {
      if (stdinConsole && !keyboard_.KeyReady()) {
        editor.FlushPending();
        screen_.ShowCursor(editor.Shape());
        screen_.Present();
      }
      bool endOfInput = false;
      const Key key = NextKey(endOfInput);
      screen_.HideCursor();
      if (endOfInput) Raise(err::kInputPastEndOfFile, site);
      outcome = editor.Feed(key);
    }
    screen_.HideCursor();
    if (outcome == LineEditor::Outcome::kBreak) {
      screen_.Present();
      throw BreakRequest{};
    }
    if (screen_.StreamMode()) {
      // The accepted line goes to standard output whole, once, wherever the edit position was.
      screen_.PutBytes(editor.Line());
    }
    if ((descriptor.flags & 0x02) == 0) {
      screen_.LineEnd();
      if (screen_.StreamMode() && echo) screen_.GridLineEnd();
    }
    const Split split = SplitValues(editor.Line(), descriptor);
    if (split == Split::kOk) return;
    screen_.LineEnd();
    if (split == Split::kNoRoom) {
      Write(MessageText(static_cast<std::uint16_t>(msg::kErrorBase + err::kOutOfStringSpace)));
      screen_.LineEnd();
    }
    Write(MessageText(msg::kRedoFromStart));
    screen_.LineEnd();
  }
}

void LineEntry::StoreInputString(Str& target, std::int16_t /*length*/, const Site& site) {
  if (values_.empty()) Raise(err::kIllegalFunctionCall, site);
  target = std::move(values_.front());
  values_.pop_front();
}

void LineEntry::EndStatement(const Site& site) {
  values_.clear();
  screen_.EndStatement(site);
}

std::uint32_t LineEntry::WaitTicksFor(std::int32_t seconds) {
  const auto s = static_cast<std::uint32_t>(seconds);
  const std::uint32_t rest = s % 5;
  return 18 * s + s / 5 + ((rest == 3 || rest == 4) ? 1 : 0);
}

void LineEntry::WaitKeyOrSeconds(std::int32_t seconds) {
  keyboard_.BeginWait();
  screen_.Present();
  const auto high = static_cast<std::uint32_t>(seconds) >> 16;
  if (seconds == 0 || high >= 2) {
    keyboard_.WaitForPress(std::nullopt);
    return;
  }
  const std::uint64_t deadlineTick = clock_.TickCount() + WaitTicksFor(seconds);
  keyboard_.WaitForPress(TickClock::TickStartNs(deadlineTick));
}

int CompareStrings(std::string_view left, std::string_view right) {
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto a = static_cast<unsigned char>(left[i]);
    const auto b = static_cast<unsigned char>(right[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

} // namespace vant

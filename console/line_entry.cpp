/*
 * Obtains an answer and hands out its values one by one. PromptLine feeds keys, from the keyboard
 * or redirected input, to a new line editor until a line is accepted, then splits it; a line that
 * does not fit brings the prompt again. The values wait in a queue from which StoreInputString
 * takes them in order, and EndStatement drops the rest. The timed wait stands apart and uses only
 * keyboard, screen and clock.
 */
#include "console/line_entry.h"

#include <algorithm>
#include <cstring>

#include "console/line_editor.h"
#include "console/messages.h"

namespace vant {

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
    // Kept in a member because the LF of a CR LF is read by a later call, possibly for the next
    // prompt.
    afterCR_ = b == 0x0D;
    // A NUL byte is the NUL key, never the Ctrl-Break code 0000h.
    if (b == 0x00) return Key{0x00, scan::kNulKey};
    return Key{static_cast<std::uint8_t>(b), 0};
  }
}

// For two values, the line "a,b" , c with its quotes gives a,b and c: a comma inside quotes does
// not separate. A count of 0 accepts any line, and after false the list may hold the values found
// so far.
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
        // Without a closing quote the value runs to the end of the line, commas included.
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
      // Trailing blanks are dropped here but kept inside quotes; a quote that is not the first
      // character is plain text.
      value = line.substr(p, stop - p);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      p = stop;
    }
    if (v + 1 == count) {
      // The last value must use up the line, so "a,b" fails when one value is wanted.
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
  // The count is one more than the values wanted; the test keeps a count of 0 from wrapping round
  // to a huge number.
  const std::size_t wanted = descriptor.count > 0 ? descriptor.count - 1u : 0u;
  std::vector<std::string> split;
  if (!SplitAnswer(line, wanted, split)) return Split::kRedo;
  for (auto& value : split) {
    if (!strings_.TryClaim(value.size())) {
      // Values already made are dropped too, so an answer is pending whole or not at all.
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
    // Each attempt needs a new editor, because it takes the start of the entry from the cursor
    // left by the prompt.
    LineEditor editor(screen_, echo);
    editor.PlaceCursor();
    LineEditor::Outcome outcome = LineEditor::Outcome::kContinue;
    while (outcome == LineEditor::Outcome::kContinue) {
      // Only when no key is waiting is the screen brought up to date, so keys typed in a burst go
      // into the line together.
      if (stdinConsole && !keyboard_.KeyReady()) {
        editor.FlushPending();
        screen_.ShowCursor(editor.Shape());
        screen_.Present();
      }
      bool endOfInput = false;
      const Key key = NextKey(endOfInput);
      screen_.HideCursor();
      // Input that ends without a line end raises the error too, even if characters of an answer
      // were already read.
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
  // Taking more values than the answer held is an error, not an empty string.
  if (values_.empty()) Raise(err::kIllegalFunctionCall, site);
  target = std::move(values_.front());
  values_.pop_front();
}

void LineEntry::EndStatement(const Site& site) {
  values_.clear();
  screen_.EndStatement(site);
}

// Rounds 18.2 ticks a second to the nearest whole tick in integers: 3 seconds (54.6) give 54 + 0 +
// 1 = 55, 4 (72.8) give 73, 5 give 90 + 1 = 91.
std::uint32_t LineEntry::WaitTicksFor(std::int32_t seconds) {
  const auto s = static_cast<std::uint32_t>(seconds);
  const std::uint32_t rest = s % 5;
  return 18 * s + s / 5 + ((rest == 3 || rest == 4) ? 1 : 0);
}

void LineEntry::WaitKeyOrSeconds(std::int32_t seconds) {
  keyboard_.BeginWait();
  screen_.Present();
  // As unsigned, a negative count has a high half of at least 8000h, so one test catches both it
  // and counts from 131072 on.
  const auto high = static_cast<std::uint32_t>(seconds) >> 16;
  if (seconds == 0 || high >= 2) {
    keyboard_.WaitForPress(std::nullopt);
    return;
  }
  // The deadline is the start of a tick, so the part of the current tick already gone counts as
  // waited.
  const std::uint64_t deadlineTick = clock_.TickCount() + WaitTicksFor(seconds);
  keyboard_.WaitForPress(TickClock::TickStartNs(deadlineTick));
}

int CompareStrings(std::string_view left, std::string_view right) {
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Plain char may be signed, which would put bytes from 80h up before the ASCII ones.
    const auto a = static_cast<unsigned char>(left[i]);
    const auto b = static_cast<unsigned char>(right[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  // With equal bytes so far the shorter string comes first: "AB" before "ABC".
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

} // namespace vant

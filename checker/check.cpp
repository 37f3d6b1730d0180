#include "checker/check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "console/numbers.h"

namespace vant {

namespace {

constexpr std::int16_t kCatalogFile = 1;
constexpr int kListTop = 6; // the problem list's window is rows 6 to 23
constexpr int kListBottom = 23;
// Every entry written on the list's bottom row scrolls the list at least once, so the last
// 18 such entries (the window's height) decide everything that the list shows.
constexpr std::size_t kRingSize = kListBottom - kListTop + 1;
// How many lines pass between looks at the clock for a frame and at the host for a stop.
constexpr unsigned kIdleEvery = 4096;
// The commas of a good line.
constexpr int kGoodCommas = 2;

void WriteRule(Screen& screen, StringSpace& strings, int row, bool endLine,
               const Site& site = Site::current()) {
  screen.LocateCursor(row, 2, site);
  screen.WriteText(RepeatChar(strings, 78, "-", site).View(), endLine, site);
}

// The name as every text shows it. It cannot change during the check, so it is made once; each
// use still needs the room that building it would take, as a fresh copy would.
class ShownName {
 public:
  ShownName(StringSpace& strings, const Str& name)
      : strings_(strings),
        upper_(UpperCase(strings, name.View())),
        plain_(Screen::IsPlain(upper_.View())) {}
  // The room that building the name would take.
  void CheckRoom(const Site& site = Site::current()) const {
    if (strings_.Free() < upper_.Size()) Raise(err::kOutOfStringSpace, site);
  }
  void Write(Screen& screen, const Site& site = Site::current()) const {
    CheckRoom(site);
    if (plain_) {
      screen.WritePlain(upper_.View(), false, site);
    } else {
      screen.WriteText(upper_.View(), false, site);
    }
  }

 private:
  StringSpace& strings_;
  Str upper_;
  bool plain_; // no CR, LF or NUL in the name
};

void WriteStatus(Screen& screen, const ShownName& name, std::int64_t lineNumber) {
  screen.SetTextWindow(5, 7);
  screen.BeginTemplate("  Line Number: ##");
  screen.WriteNumber(lineNumber);
  screen.EndStatement();
  screen.WriteConstant(PlainText(" of "), false);
  name.Write(screen);
  screen.WriteConstant(PlainText(" checks out OK!"), true);
}

// One entry of the problem list, with the numbers it shows.
struct ProblemEntry {
  std::int16_t surplus = 0;    // CommaCount - 2
  std::int64_t lineNumber = 0; // the line's number
  std::int64_t problemRow = 0; // ProblemRow when the entry was made
};

void WriteProblem(Screen& screen, const ProblemEntry& e) {
  screen.SetTextWindow(kListTop, kListBottom);
  // From the 18th entry on, each is written like the 17th, on the list's bottom row, whose line
  // end scrolls the list up; the list then always shows the latest entries.
  const int row = e.problemRow < kListBottom ? static_cast<int>(e.problemRow) : kListBottom;
  screen.LocateCursor(row, 1);
  screen.BeginTemplate("      Remove the ##");
  screen.WriteNumber(e.surplus);
  screen.EndStatement();
  screen.BeginTemplate(" Extra Comma(s) in Line: ##");
  screen.WriteNumber(e.lineNumber);
  screen.EndStatement();
  screen.WriteConstant(PlainText(" to fix problem - #"), false);
  screen.WriteNumber(e.problemRow - 6);
  screen.WriteText("!", true);
}

// The decimal digits of a number that mostly grows by a little, counted on from the last ones:
// a carry through a digit or two instead of a conversion.
class CountedDigits {
 public:
  void AdvanceTo(std::int64_t n) {
    if (n < value_ || n - value_ > 8 || value_ < 0) {
      length_ = n < 0 ? 0 : FormatMagnitude(n, digits_);
      value_ = n;
      return;
    }
    while (value_ < n) Increment();
  }
  std::string_view View() const { return std::string_view(digits_, length_); }

 private:
  void Increment() {
    std::size_t k = length_;
    while (k > 0 && digits_[k - 1] == '9') digits_[--k] = '0';
    if (k == 0) {
      std::memmove(digits_ + 1, digits_, length_);
      digits_[0] = '1';
      ++length_;
    } else {
      ++digits_[k - 1];
    }
    ++value_;
  }
  char digits_[24] = {'0'};
  std::size_t length_ = 1;
  std::int64_t value_ = 0;
};

// Holds back the screen work that nobody could see: the status text of good lines that a later
// good line overwrites cell for cell, and the list entries that scrolling pushes out of sight.
// At most one of the two is held at a time, so the order of writes is kept.
class HeldBack final : public DeferredOutput {
 public:
  HeldBack(Screen& screen, const ShownName& name, const ProgramVars& vars, bool enabled)
      : screen_(screen),
        name_(name),
        vars_(vars),
        enabled_(enabled && !screen.StreamMode()),
        images_(enabled && screen.StreamMode()) {}

  void GoodLine(std::int64_t lineNumber) {
    if (images_) {
      StreamStatus(lineNumber);
      return;
    }
    if (enabled_ && lineNumber < statusSafeBelow_ && lineNumber >= statusSafeFrom_) {
      // A status text that stays on row 5 and a list entry that stays in rows 6 to 23 touch no
      // cell in common, so both may be held at once; only their order decides where the cursor
      // and the window end, and that order is kept.
      if (ringCount_ != 0 && !statusOnRow5_) screen_.WriteDeferred();
      statusPending_ = true;
      statusLine_ = lineNumber;
      statusLast_ = true;
      screen_.MarkDeferred();
      return;
    }
    screen_.WriteDeferred();
    // Written for real once per width of the line number: when that write scrolled nothing,
    // every later status text of the same width covers exactly the same cells.
    const std::uint64_t scrollsBefore = screen_.ScrollCount();
    WriteStatus(screen_, name_, lineNumber);
    if (screen_.ScrollCount() == scrollsBefore && !NameHasControlBytes()) {
      statusSafeFrom_ = WidthStart(lineNumber);
      statusSafeBelow_ = WidthEnd(lineNumber);
      statusOnRow5_ = screen_.Row() == 6 && screen_.Col() == 1;
    } else {
      statusSafeFrom_ = statusSafeBelow_ = 0;
      statusOnRow5_ = false;
    }
  }

  // GoodLine for each of the lines first to last.
  void GoodLines(std::int64_t first, std::int64_t last) {
    if (images_) {
      StreamStatuses(first, last);
      return;
    }
    for (std::int64_t line = first; line <= last; ++line) {
      if (enabled_ && line >= statusSafeFrom_ && last < statusSafeBelow_) {
        // All that are left are held back in turn; only the last stays held.
        GoodLine(last);
        return;
      }
      GoodLine(line);
    }
  }

  void ProblemLine(const ProblemEntry& entry) {
    if (images_) {
      StreamProblem(entry);
      return;
    }
    if (enabled_ && entry.problemRow >= kListBottom) {
      if (statusPending_ && !statusOnRow5_) screen_.WriteDeferred();
      // Field by field: the entry was just built in pieces, and one wide copy of it would wait
      // for those pieces to reach memory.
      ProblemEntry& slot = ring_[ringNext_];
      slot.surplus = entry.surplus;
      slot.lineNumber = entry.lineNumber;
      slot.problemRow = entry.problemRow;
      ringNext_ = ringNext_ + 1 == kRingSize ? 0 : ringNext_ + 1;
      ++ringCount_;
      statusLast_ = false;
      screen_.MarkDeferred();
      return;
    }
    screen_.WriteDeferred();
    WriteProblem(screen_, entry);
  }

  void WriteDeferred() override {
    // The kind held back last is written last.
    if (statusLast_) {
      WriteRing();
      WriteHeldStatus();
    } else {
      WriteHeldStatus();
      WriteRing();
    }
  }

 private:
  // In stream mode every status text is sent. Its bytes depend only on the stream column it
  // starts at and the width of its number, so once written for real they are kept as an image
  // and sent again with only the digits changed.
  void StreamStatus(std::int64_t lineNumber) {
    // The decimal digits of the line number, counted on from the last ones: the lines come one
    // after another, so this is a carry through a digit or two, not a conversion.
    if (lineNumber > decimalValue_ && lineNumber - decimalValue_ <= 4) {
      while (decimalValue_ < lineNumber) {
        std::size_t k = decimalLength_;
        while (k > 0 && decimal_[k - 1] == '9') decimal_[--k] = '0';
        if (k == 0) {
          for (std::size_t m = decimalLength_; m > 0; --m) decimal_[m] = decimal_[m - 1];
          decimal_[0] = '1';
          ++decimalLength_;
        } else {
          ++decimal_[k - 1];
        }
        ++decimalValue_;
      }
    } else {
      decimalLength_ = FormatMagnitude(lineNumber, decimal_);
      decimalValue_ = lineNumber;
    }
    char digits[24];
    std::size_t len;
    if (lineNumber < 100) {
      digits[0] = lineNumber < 10 ? ' ' : decimal_[0];
      digits[1] = decimal_[decimalLength_ - 1];
      len = 2;
    } else {
      digits[0] = '%';
      for (std::size_t k = 0; k < decimalLength_; ++k) digits[1 + k] = decimal_[k];
      len = 1 + decimalLength_;
    }
    const Screen::StreamMark mark = screen_.MarkStream();
    if (image_.valid && image_.startCol == mark.col && image_.width == len) {
      name_.CheckRoom();
      screen_.AppendStream(image_.bytes, kDigitsAt, std::string_view(digits, len), image_.endCol);
      return;
    }
    WriteStatus(screen_, name_, lineNumber);
    const auto written = screen_.StreamSince(mark);
    image_.valid = written.has_value() && written->size() >= kDigitsAt + len &&
                   written->compare(kDigitsAt, len, digits, len) == 0;
    if (image_.valid) {
      image_.bytes.assign(*written);
      image_.startCol = mark.col;
      image_.width = len;
      image_.endCol = screen_.StreamColumn();
    }
  }

  // In stream mode every problem entry is sent. Its bytes are its texts one after another, with
  // a line end wherever the fit rule starts a text on the next row; both depend only on the
  // column the entry starts at and the widths of its numbers (its layout). The first entry of
  // each layout is written for real and compared with the bytes made here, and later entries of
  // that layout are made here, straight into the screen's held output.
  void StreamProblem(const ProblemEntry& e) {
    entryLine_.AdvanceTo(e.lineNumber);
    entryCount_.AdvanceTo(e.problemRow - 6);
    const EntryLayout layout = LayoutOf(e);
    if (layout.made && entryLayout_.valid && entryLayout_.SameAs(layout)) {
      // The cursor ends where the entry's own placing puts it.
      const int row = ListRow(e);
      if (screen_.Row() != row || screen_.Col() != 1) screen_.LocateCursor(row, 1);
      EntryText(e, layout.startCol, screen_.GrowStream(entryLayout_.length));
      screen_.EndGrowStream(1);
      return;
    }
    char text[kEntryMost];
    const std::size_t len = layout.made ? EntryText(e, layout.startCol, text) : 0;
    const Screen::StreamMark mark = screen_.MarkStream();
    WriteProblem(screen_, e);
    const auto written = screen_.StreamSince(mark);
    entryLayout_ = layout;
    entryLayout_.length = len;
    entryLayout_.valid = layout.made && written.has_value() &&
                         *written == std::string_view(text, len) && screen_.StreamColumn() == 1;
  }

  // What decides the bytes of an entry besides its digits.
  struct EntryLayout {
    bool made = false;          // the entry can be made here
    bool valid = false;         // entries of this layout are sent as made here
    int startCol = 0;           // the stream column it starts at
    std::size_t lineWidth = 0;  // the line number's field
    std::size_t countWidth = 0; // the entry's number in free format
    std::size_t length = 0;     // its bytes
    bool SameAs(const EntryLayout& o) const {
      return lineWidth == o.lineWidth && countWidth == o.countWidth && startCol == o.startCol;
    }
  };
  static constexpr std::string_view kRemove = "      Remove the ";
  static constexpr std::string_view kExtra = " Extra Comma(s) in Line: ";
  static constexpr std::string_view kToFix = " to fix problem - #";
  static constexpr std::size_t kEntryMost = 160;

  // An entry is made here when its surplus fits "##" in two places and its numbers are counted.
  EntryLayout LayoutOf(const ProblemEntry& e) const {
    EntryLayout layout;
    layout.startCol = screen_.StreamColumn();
    layout.made = e.surplus >= -9 && e.surplus <= 99 && e.lineNumber >= 0 &&
                  e.problemRow - 6 >= 0 && layout.startCol >= 1;
    layout.lineWidth = e.lineNumber < 100 ? 2 : 1 + entryLine_.View().size();
    layout.countWidth = entryCount_.View().size() + 2;
    return layout;
  }

  // The bytes of a problem entry as its writes send them from column startCol on; returns their
  // number.
  std::size_t EntryText(const ProblemEntry& e, int startCol, char* out) const {
    char* p = out;
    int col = startCol;
    auto put = [&p, &col](std::string_view piece) {
      std::memcpy(p, piece.data(), piece.size());
      p += piece.size();
      col += static_cast<int>(piece.size());
    };
    auto putChar = [&p, &col](char c) {
      *p++ = c;
      ++col;
    };
    // A text that does not fit in the rest of the row starts on the next one; the template
    // statements are sent as they are.
    auto fit = [&p, &col](std::size_t length) {
      if (col != 1 && static_cast<long>(length) > 81L - col) {
        *p++ = '\r';
        *p++ = '\n';
        col = 1;
      }
    };
    put(kRemove);
    // "##" of a number from -9 to 99: right-aligned in two places, a minus sign taking one.
    const int surplus = e.surplus;
    const int magnitude = surplus < 0 ? -surplus : surplus;
    putChar(surplus < 0 ? '-' : magnitude >= 10 ? static_cast<char>('0' + magnitude / 10) : ' ');
    putChar(static_cast<char>('0' + magnitude % 10));
    put(kExtra);
    // The line number in "##", or in its overflow form from 100 on.
    if (e.lineNumber < 100) {
      putChar(e.lineNumber >= 10 ? static_cast<char>('0' + e.lineNumber / 10) : ' ');
      putChar(static_cast<char>('0' + e.lineNumber % 10));
    } else {
      putChar('%');
      put(entryLine_.View());
    }
    fit(kToFix.size());
    put(kToFix);
    // The entry's number in free format: a blank, the digits and a blank.
    fit(entryCount_.View().size() + 2);
    putChar(' ');
    put(entryCount_.View());
    putChar(' ');
    fit(1);
    put("!\r\n");
    return static_cast<std::size_t>(p - out);
  }
  static int ListRow(const ProblemEntry& e) {
    return e.problemRow < kListBottom ? static_cast<int>(e.problemRow) : kListBottom;
  }

  // The status texts of the lines first to last in stream mode.
  void StreamStatuses(std::int64_t first, std::int64_t last) {
    std::int64_t line = first;
    while (line <= last) {
      if (RepeatsAt(line)) {
        line = RepeatStatus(line, last);
      } else {
        StreamStatus(line);
        ++line;
      }
    }
  }

  // Whether the status text of this line is the image with one more counted on: the image
  // starts where it ends, the last text sent was the line before, and the number keeps its
  // width.
  bool RepeatsAt(std::int64_t line) const {
    return image_.valid && image_.startCol == image_.endCol && line >= 100 &&
           decimalValue_ == line - 1 && image_.width == 1 + decimalLength_ &&
           line < DigitsEnd(decimalLength_) && screen_.StreamColumn() == image_.startCol;
  }

  // Sends the status texts from this line on, as far as the last or the last of the number's
  // width, straight into the screen's held output: each is the image copied whole with its last
  // digit set, and its other digits change only when the last one wraps. The held output is
  // sent at the same places as single appends would send it. Returns the next line.
  std::int64_t RepeatStatus(std::int64_t line, std::int64_t last) {
    const std::size_t size = image_.bytes.size();
    const std::int64_t end = std::min(last, DigitsEnd(decimalLength_) - 1);
    // Sending a status text needs the room that building the name would take; nothing here
    // takes any, so one look answers for all of them.
    name_.CheckRoom();
    // The image with the digits of the line before.
    stage_.assign(image_.bytes);
    stage_.resize(std::max<std::size_t>(size, kWideCopy));
    const std::size_t len = decimalLength_;
    std::memcpy(stage_.data() + kDigitsAt + 1, decimal_, len);
    const std::size_t lastDigitAt = kDigitsAt + len;
    char digit = decimal_[len - 1];
    while (line <= end) {
      const auto room = static_cast<std::int64_t>((screen_.StreamRoom() + size - 1) / size);
      const std::int64_t take = std::min(end - line + 1, std::max<std::int64_t>(room, 1));
      char* out = screen_.GrowStream(static_cast<std::size_t>(take) * size);
      for (std::int64_t k = 0; k < take; ++k) {
        if (digit == '9') {
          // Not all nines: the line keeps the width of the one before.
          std::size_t at = len - 1;
          while (decimal_[at - 1] == '9') decimal_[--at] = '0';
          ++decimal_[at - 1];
          std::memcpy(stage_.data() + kDigitsAt + 1, decimal_, len - 1);
          digit = '0';
        } else {
          ++digit;
        }
        // Most images fit one wide copy; the copy may run into the room beyond, which the next
        // text overwrites.
        if (size <= kWideCopy) {
          std::memcpy(out, stage_.data(), kWideCopy);
        } else {
          std::memcpy(out, stage_.data(), size);
        }
        out[lastDigitAt] = digit;
        out += size;
      }
      screen_.EndGrowStream(image_.endCol);
      line += take;
    }
    decimal_[len - 1] = digit;
    decimalValue_ = line - 1;
    return line;
  }
  static constexpr std::size_t kWideCopy = Screen::kStreamSpare;

  // 10 to the power of len: the first number with more than len digits.
  static std::int64_t DigitsEnd(std::size_t len) {
    std::int64_t end = 1;
    for (std::size_t k = 0; k < len; ++k) {
      if (end > INT64_MAX / 10) return INT64_MAX;
      end *= 10;
    }
    return end;
  }

  void WriteHeldStatus() {
    if (!statusPending_) return;
    statusPending_ = false;
    WriteStatus(screen_, name_, statusLine_);
  }
  void WriteRing() {
    if (ringCount_ == 0) return;
    const std::size_t n = ringCount_ < kRingSize ? ringCount_ : kRingSize;
    std::size_t at = (ringNext_ + kRingSize - n) % kRingSize;
    ringCount_ = 0;
    for (std::size_t k = 0; k < n; ++k) {
      WriteProblem(screen_, ring_[at]);
      at = (at + 1) % kRingSize;
    }
  }

  bool NameHasControlBytes() const {
    for (char c : vars_.CatalogName.View()) {
      if (static_cast<unsigned char>(c) < 0x20) return true;
    }
    return false;
  }
  // The line numbers that "##" shows with the same number of characters as n (n >= 1).
  static std::int64_t WidthStart(std::int64_t n) {
    if (n < 100) return 0;
    std::int64_t start = 100;
    while (start <= n / 10) start *= 10;
    return start;
  }
  static std::int64_t WidthEnd(std::int64_t n) {
    if (n < 100) return 100;
    std::int64_t end = 1000;
    while (end <= n && end < INT64_MAX / 10) end *= 10;
    return end;
  }

  Screen& screen_;
  const ShownName& name_;
  const ProgramVars& vars_;
  bool enabled_;                    // holding back is allowed (the grid, not a stream)
  bool images_;                     // stream mode may send status texts from their image
  bool statusPending_ = false;      // a status text is held back
  std::int64_t statusLine_ = 0;     // the line number it shows
  std::int64_t statusSafeFrom_ = 0; // line numbers in [from, below) may be held back
  std::int64_t statusSafeBelow_ = 0;
  bool statusOnRow5_ = false; // the held status text touches row 5 only
  // The status text as stream mode last sent it, for sending again.
  struct StatusImage {
    bool valid = false;
    std::string bytes;     // what was sent
    int startCol = 0;      // the stream column it started at
    std::size_t width = 0; // the width of its number
    int endCol = 0;        // the stream column it ended at
  } image_;
  EntryLayout entryLayout_;  // the layout of problem entries that may be sent as made here
  CountedDigits entryLine_;  // the digits of the last entry's line number
  CountedDigits entryCount_; // and of its number in the list
  std::string stage_;        // the image with the digits being sent
  char decimal_[24] = {'0'}; // the digits of decimalValue_
  std::size_t decimalLength_ = 1;
  std::int64_t decimalValue_ = 0;
  // The number stands right after the template's lead, "  Line Number: ".
  static constexpr std::size_t kDigitsAt = 15;
  bool statusLast_ = false;                    // of what is held, the status text came last
  std::array<ProblemEntry, kRingSize> ring_{}; // the latest entries held back
  std::size_t ringNext_ = 0;                   // where the next entry goes
  std::size_t ringCount_ = 0;                  // entries held back since the last write
};

// Keeps the held-back work attached to the screen for exactly the length of the check.
class Attach {
 public:
  Attach(Screen& screen, DeferredOutput& deferred) : screen_(screen) {
    screen_.SetDeferred(&deferred);
  }
  ~Attach() {
    // On a failure the report needs the screen as if everything had been written. The normal
    // road has written it already; a second failure while unwinding from the first is dropped,
    // since the first is the one reported.
    try {
      screen_.WriteDeferred();
    } catch (...) {
    }
    screen_.SetDeferred(nullptr);
  }
  Attach(const Attach&) = delete;
  Attach& operator=(const Attach&) = delete;

 private:
  Screen& screen_;
};

} // namespace

void RunCatalogueCheck(CheckContext& ctx, ProgramVars& vars) {
  Screen& screen = ctx.screen;
  FileTable& files = ctx.files;
  StringSpace& strings = ctx.strings;

  screen.ClearScreen();
  files.OpenForReading(vars.CatalogName.View(), kCatalogFile);
  vars.LineNumber = 0;
  vars.ProblemRow = 6;
  vars.ExtraTotal = 0;
  screen.LocateCursor(2, 25);
  screen.WriteText("BRAXEL (v5.0) DIR.CAT CHECKER!", true);
  WriteRule(screen, strings, 4, true);
  WriteRule(screen, strings, 6, true);

  {
    const ShownName name(strings, vars.CatalogName);
    HeldBack held(screen, name, vars, ctx.holdBack);
    Attach attach(screen, held);
    unsigned sinceIdle = 0;
    // The clock and the host are looked at every kIdleEvery lines, as they come.
    auto linesDone = [&](unsigned count) {
      sinceIdle += count;
      if (sinceIdle == kIdleEvery) {
        sinceIdle = 0;
        screen.Idle();
        ctx.host.Poll();
      }
    };
    // The next `count` lines, all of them good.
    auto goodLines = [&](std::int64_t count) {
      if (count > 0) vars.CommaCount = kGoodCommas;
      while (count > 0) {
        const std::int64_t take = std::min<std::int64_t>(count, kIdleEvery - sinceIdle);
        held.GoodLines(vars.LineNumber + 1, vars.LineNumber + take);
        vars.LineNumber += take;
        count -= take;
        linesDone(static_cast<unsigned>(take));
      }
    };
    // The lines come in runs, exactly as reading each line with ReadLine and counting with
    // CountOccurrences of "," would find them; a run lists only its problem lines.
    FileTable::LineCount unusual[512];
    // A read failure names the call that the line-by-line reading would have met it in.
    const FileTable::ReadSites sites{
        Site::current(),  // AtEndOfFile of the catalogue, asked before each line
        Site::current()}; // ReadLine of the catalogue into CurrentLine
    while (true) {
      const FileTable::LineRun run =
          files.NextLineCounts(kCatalogFile, vars.CurrentLine, kGoodCommas, unusual, 512, sites);
      if (run.lines == 0) break;
      int done = 0; // lines of the run dealt with
      for (int k = 0; k < run.unusual; ++k) {
        goodLines(unusual[k].line - done);
        ++vars.LineNumber;
        vars.CommaCount = static_cast<std::int16_t>(unusual[k].count);
        vars.ExtraTotal += vars.CommaCount - 2;
        ++vars.ProblemRow;
        held.ProblemLine(ProblemEntry{static_cast<std::int16_t>(vars.CommaCount - 2),
                                      vars.LineNumber, vars.ProblemRow});
        vars.ProblemFound = 1;
        linesDone(1);
        done = unusual[k].line + 1;
      }
      goodLines(run.lines - done);
    }
    files.TakeLastLine(kCatalogFile, vars.CurrentLine);
    if (vars.LineNumber > 0) vars.CommaPattern.Assign(",", Site::current());
    screen.WriteDeferred();
  }

  screen.ResetTextWindow();
  WriteRule(screen, strings, 22, true);
  WriteRule(screen, strings, 24, false);
  screen.LocateCursor(23, 2);
  if (vars.ProblemFound >= 1) {
    screen.BeginTemplate(" Fix the ##");
    screen.WriteNumber(vars.ExtraTotal);
    screen.EndStatement();
    screen.WriteText(" problem(s) with ", false);
    screen.WriteText(UpperCase(strings, vars.CatalogName.View()).View(), false);
    screen.WriteText(" before using TARNSET", true);
  } else {
    screen.WriteText("  ", false);
    screen.WriteText(UpperCase(strings, vars.CatalogName.View()).View(), false);
    screen.WriteText(" checks out OK!... No Problem here!", true);
  }
}

} // namespace vant

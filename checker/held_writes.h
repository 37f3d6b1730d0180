// The grid hold-back of the check: screen work that nobody could see is kept back and written
// only before anything else touches the screen, so the grid always ends exactly as if every line
// had been written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "checker/report_rows.h"
#include "console/screen.h"

namespace vant {

// Holds back the status text of good lines that a later good line overwrites cell for cell, and
// the list entries that scrolling pushes out of sight. When not enabled (stream mode, or the
// comparison against writing everything), every row is written at once.
class HeldWrites final : public DeferredOutput {
 public:
  HeldWrites(Screen& screen, const ShownName& name, const Str& catalogName, bool enabled);

  // The status text of a good line.
  void GoodLine(std::int64_t lineNumber) {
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
    if (screen_.ScrollCount() == scrollsBefore && !nameHasControlBytes_) {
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
    for (std::int64_t line = first; line <= last; ++line) {
      if (enabled_ && line >= statusSafeFrom_ && last < statusSafeBelow_) {
        // All that are left are held back in turn; only the last stays held.
        GoodLine(last);
        return;
      }
      GoodLine(line);
    }
  }

  // The entry of a problem line.
  void ProblemLine(const ProblemEntry& entry) {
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

  // Whether lines may be taken as a whole (TakeUnseen): only while the screen work is held back.
  bool TakesUnseen() const { return enabled_; }
  // A stretch of lines taken as a whole, where writing each could leave no trace on the screen:
  // its problem lines' entries would all go to the list's bottom row (problemRowBefore being
  // ProblemRow before them), and at least twice the list's height of problem lines, handed one by
  // one, follow them, so every entry of the stretch is pushed out of whatever the list shows
  // before and after any write of what is held. lastGood: the number of the stretch's last good
  // line (0: none); endsGood: its last line is good. False, with nothing changed, where taking
  // the stretch whole could leave the screen otherwise than writing each line would: a status
  // text that could not be held through it (a new width of number, or one that reaches past row
  // 5).
  bool TakeUnseen(std::int64_t problemRowBefore, std::int64_t lastGood, bool endsGood) {
    if (!enabled_ || problemRowBefore + 1 < kListBottom) return false;
    if (lastGood > 0 &&
        (!statusOnRow5_ || lastGood < statusSafeFrom_ || lastGood >= statusSafeBelow_)) {
      return false;
    }
    // Its entries, and those held before it, would all be pushed out by the ones that follow.
    ringCount_ = 0;
    if (lastGood > 0) {
      statusPending_ = true;
      statusLine_ = lastGood;
    }
    statusLast_ = endsGood;
    if (statusPending_) screen_.MarkDeferred();
    return true;
  }

  // Writes what is held, in the order it came.
  void WriteDeferred() override;

 private:
  // Every entry written on the list's bottom row scrolls the list at least once, so the last
  // 18 such entries (the window's height) decide everything that the list shows.
  static constexpr std::size_t kRingSize = kListBottom - kListTop + 1;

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

  void WriteHeldStatus();
  void WriteRing();

  Screen& screen_;
  const ShownName& name_;
  bool enabled_;                    // holding back is allowed
  bool nameHasControlBytes_;        // the name holds a byte below 0x20
  bool statusPending_ = false;      // a status text is held back
  std::int64_t statusLine_ = 0;     // the line number it shows
  std::int64_t statusSafeFrom_ = 0; // line numbers in [from, below) may be held back
  std::int64_t statusSafeBelow_ = 0;
  bool statusOnRow5_ = false;                  // the held status text touches row 5 only
  bool statusLast_ = false;                    // of what is held, the status text came last
  std::array<ProblemEntry, kRingSize> ring_{}; // the latest entries held back
  std::size_t ringNext_ = 0;                   // where the next entry goes
  std::size_t ringCount_ = 0;                  // entries held back since the last write
};

// For its lifetime the screen writes what `held` keeps back before anything else touches the
// screen; when it ends, what is still held is written (also while a failure unwinds, so that the
// report meets the screen as if every line had been written).
class ScreenWritesHeldFirst {
 public:
  ScreenWritesHeldFirst(Screen& screen, DeferredOutput& held) : screen_(screen) {
    screen_.SetDeferred(&held);
  }
  ~ScreenWritesHeldFirst();
  ScreenWritesHeldFirst(const ScreenWritesHeldFirst&) = delete;
  ScreenWritesHeldFirst& operator=(const ScreenWritesHeldFirst&) = delete;

 private:
  Screen& screen_;
};

} // namespace vant

#include "checker/check.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include "checker/held_writes.h"
#include "checker/read_errors.h"
#include "checker/reading/catalogue_reading.h"
#include "checker/report_rows.h"
#include "checker/stream_status.h"

namespace vant {

namespace {

constexpr std::int16_t kCatalogFile = 1;
// How many lines pass between looks at the clock for a frame and at the host for a stop.
constexpr unsigned kIdleEvery = 4096;

// The places of the line-by-line reading's two calls that a failure names, as the reading
// stood: AtEndOfFile, asked before each line, for a failure while a line's first byte is looked
// for; ReadLine for a failure inside a line (the byte after its CR included) and for a line that
// cannot be read.
struct ReadSites {
  Site atEnd;    // AtEndOfFile of the catalogue, asked before each line
  Site readLine; // ReadLine of the catalogue into CurrentLine
};
const ReadSites kSites{Site::current(),  // AtEndOfFile's place
                       Site::current()}; // ReadLine's place

// The lines of the catalogue as the screen takes them: their commas counted, each row handed to
// report (HeldWrites or StreamImages).
template <class Report>
class ScreenLines final : public LineSink {
 public:
  ScreenLines(Screen& screen, HostEvents& host, ProgramVars& vars, Report& report,
              CheckTally& tally)
      : screen_(screen), host_(host), vars_(vars), report_(report), tally_(tally) {}

  // The lines come in runs, exactly as reading each line with ReadLine and counting with
  // CountOccurrences of "," would find them; a run lists only its problem lines.
  bool Lines(std::int64_t /*first*/, const LineRun& run, const LineCount* listed) override {
    int done = 0; // lines of the run dealt with
    for (int k = 0; k < run.unusual; ++k) {
      GoodLines(listed[k].line - done);
      ++vars_.LineNumber;
      vars_.CommaCount = static_cast<std::int16_t>(listed[k].count);
      vars_.ExtraTotal += vars_.CommaCount - kGoodCommas;
      ++vars_.ProblemRow;
      report_.ProblemLine(ProblemEntry{static_cast<std::int16_t>(vars_.CommaCount - kGoodCommas),
                                       vars_.LineNumber, vars_.ProblemRow});
      vars_.ProblemFound = 1;
      LinesDone(1);
      done = listed[k].line + 1;
    }
    GoodLines(run.lines - done);
    return true;
  }

  // Only the grid's hold-back can take lines that nobody will see as a whole; stream mode sends
  // every line's text.
  bool TakesUnseen() const override {
    if constexpr (kMayTakeUnseen) return report_.TakesUnseen();
    return false;
  }

  // Lines whose entries nothing will show: taken whole where the screen allows it.
  bool Unseen(std::int64_t /*first*/, const LineRun& run, const UnseenStretch& s) override {
    if constexpr (kMayTakeUnseen) {
      const std::int64_t lastGood = s.lastGood < 0 ? 0 : vars_.LineNumber + 1 + s.lastGood;
      if (!report_.TakeUnseen(vars_.ProblemRow, lastGood, s.endsGood)) return false;
      ++tally_.unseenTaken;
      vars_.LineNumber += run.lines;
      vars_.ProblemRow += run.unusual;
      vars_.ExtraTotal += s.surplus;
      vars_.ProblemFound = 1;
      if (s.endsGood) vars_.CommaCount = kGoodCommas;
      sinceIdle_ = (sinceIdle_ + static_cast<unsigned>(run.lines)) % kIdleEvery;
      return true;
    } else {
      (void)run, (void)s;
      return false;
    }
  }

 private:
  static constexpr bool kMayTakeUnseen = std::is_same_v<Report, HeldWrites>;

  // The clock and the host are looked at every kIdleEvery lines, as they come.
  void LinesDone(unsigned count) {
    sinceIdle_ += count;
    if (sinceIdle_ == kIdleEvery) {
      sinceIdle_ = 0;
      screen_.Idle();
      host_.Poll();
    }
  }
  // The next `count` lines, all of them good.
  void GoodLines(std::int64_t count) {
    if (count > 0) vars_.CommaCount = kGoodCommas;
    while (count > 0) {
      const std::int64_t take = std::min<std::int64_t>(count, kIdleEvery - sinceIdle_);
      report_.GoodLines(vars_.LineNumber + 1, vars_.LineNumber + take);
      vars_.LineNumber += take;
      count -= take;
      LinesDone(static_cast<unsigned>(take));
    }
  }

  Screen& screen_;
  HostEvents& host_;
  ProgramVars& vars_;
  Report& report_;
  CheckTally& tally_;
  unsigned sinceIdle_ = 0; // lines since the last look at the clock
};

// Every line of the open catalogue through report, then the last line left in
// vars.CurrentLine. A failure ends the program where the line-by-line reading would have met it.
template <class Report>
void CheckLines(Screen& screen, CatalogueReading& reading, HostEvents& host, ProgramVars& vars,
                Report& report, CheckTally& tally) {
  ScreenLines<Report> lines(screen, host, vars, report, tally);
  // The room ReadLine would see for a line, beside the one CurrentLine holds.
  const std::size_t room = vars.CurrentLine.Space().Free() + vars.CurrentLine.Size();
  const ReadingEnd end = reading.Run(lines, room);
  switch (end.how) {
    case ReadingEnd::How::kDataEnd:
    case ReadingEnd::How::kStopped:
      break;
    case ReadingEnd::How::kTooLong:
      Raise(ErrorOfUnreadableLine(RunEnd::kTooLong), kSites.readLine);
    case ReadingEnd::How::kNoRoom:
      Raise(ErrorOfUnreadableLine(RunEnd::kNoRoom), kSites.readLine);
    case ReadingEnd::How::kReadFailed:
      Raise(ErrorOfFailedRead(end.failure),
            end.failure.step == ReadStep::kLineStart ? kSites.atEnd : kSites.readLine);
  }
  std::string last;
  if (reading.TakeLastLine(last)) vars.CurrentLine.TakeRead(last);
  tally.piecesTaken = reading.PiecesTaken();
  if (vars.LineNumber > 0) vars.CommaPattern.Assign(",", Site::current());
}

} // namespace

void RunCatalogueCheck(CheckContext& ctx, ProgramVars& vars) {
  Screen& screen = ctx.screen;
  FileTable& files = ctx.files;
  StringSpace& strings = ctx.strings;

  screen.ClearScreen();
  files.OpenForReading(vars.CatalogName.View(), kCatalogFile);
  ReadingSettings settings;
  settings.pieces = ctx.pieces;
  CatalogueReading reading(files.Record(kCatalogFile), &ctx.workers, settings);
  CheckTally unused;
  CheckTally& tally = ctx.tally != nullptr ? *ctx.tally : unused;
  vars.LineNumber = 0;
  vars.ProblemRow = 6;
  vars.ExtraTotal = 0;
  screen.LocateCursor(2, 25);
  screen.WriteText("BRAXEL (v5.0) DIR.CAT CHECKER!", true);
  WriteRule(screen, strings, 4, true);
  WriteRule(screen, strings, 6, true);

  {
    const ShownName name(strings, vars.CatalogName);
    if (ctx.holdBack && screen.StreamMode()) {
      StreamImages images(screen, name);
      CheckLines(screen, reading, ctx.host, vars, images, tally);
    } else {
      HeldWrites held(screen, name, vars.CatalogName, ctx.holdBack && !screen.StreamMode());
      const ScreenWritesHeldFirst writesHeldFirst(screen, held);
      CheckLines(screen, reading, ctx.host, vars, held, tally);
      screen.WriteDeferred();
    }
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

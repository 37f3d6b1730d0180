#include "checker/check.h"

#include <algorithm>
#include <type_traits>

#include "checker/held_writes.h"
#include "checker/pieces/pieced_lines.h"
#include "checker/report_rows.h"
#include "checker/scan/counted_scan.h"
#include "checker/stream_status.h"

namespace vant {

namespace {

constexpr std::int16_t kCatalogFile = 1;
// How many lines pass between looks at the clock for a frame and at the host for a stop.
constexpr unsigned kIdleEvery = 4096;
// Problem lines taken from the scan at a time.
constexpr int kListed = 512;

// Every line of the open catalogue, its commas counted, its row handed to report (HeldWrites or
// StreamImages), then the last line left in vars.CurrentLine.
template <class Report>
void CheckLines(Screen& screen, PiecedLines& lines, HostEvents& host, ProgramVars& vars,
                Report& report, CheckTally& tally) {
  // Only the grid's hold-back can take lines that nobody will see as a whole; stream mode sends
  // every line's text.
  constexpr bool kMayTakeUnseen = std::is_same_v<Report, HeldWrites>;
  unsigned sinceIdle = 0;
  // The clock and the host are looked at every kIdleEvery lines, as they come.
  auto linesDone = [&](unsigned count) {
    sinceIdle += count;
    if (sinceIdle == kIdleEvery) {
      sinceIdle = 0;
      screen.Idle();
      host.Poll();
    }
  };
  // The next `count` lines, all of them good.
  auto goodLines = [&](std::int64_t count) {
    if (count > 0) vars.CommaCount = kGoodCommas;
    while (count > 0) {
      const std::int64_t take = std::min<std::int64_t>(count, kIdleEvery - sinceIdle);
      report.GoodLines(vars.LineNumber + 1, vars.LineNumber + take);
      vars.LineNumber += take;
      count -= take;
      linesDone(static_cast<unsigned>(take));
    }
  };
  // The lines come in runs, exactly as reading each line with ReadLine and counting with
  // CountOccurrences of "," would find them; a run lists only its problem lines.
  LineCount unusual[kListed];
  // A read failure names the call that the line-by-line reading would have met it in.
  const ReadSites sites{Site::current(),  // AtEndOfFile of the catalogue, asked before each line
                        Site::current()}; // ReadLine of the catalogue into CurrentLine
  bool takesUnseen = false;
  if constexpr (kMayTakeUnseen) takesUnseen = report.TakesUnseen();
  while (true) {
    const LineRun run = lines.Next(vars.CurrentLine, unusual, kListed, sites, takesUnseen);
    if (run.lines == 0) {
      if (run.end != NoLine::kDataEnd) RaiseLineCannotBeRead(run.end, sites.readLine);
      break;
    }
    if (!run.listed) {
      if constexpr (kMayTakeUnseen) {
        // Lines whose entries nothing will show: taken whole where the screen allows it.
        const UnseenStretch& s = lines.Stretch();
        const std::int64_t lastGood = s.lastGood < 0 ? 0 : vars.LineNumber + 1 + s.lastGood;
        if (report.TakeUnseen(vars.ProblemRow, lastGood, s.endsGood)) {
          ++tally.unseenTaken;
          vars.LineNumber += run.lines;
          vars.ProblemRow += run.unusual;
          vars.ExtraTotal += s.surplus;
          vars.ProblemFound = 1;
          if (s.endsGood) vars.CommaCount = kGoodCommas;
          sinceIdle = (sinceIdle + static_cast<unsigned>(run.lines)) % kIdleEvery;
          continue;
        }
      }
      lines.ListStretch();
      continue;
    }
    int done = 0; // lines of the run dealt with
    for (int k = 0; k < run.unusual; ++k) {
      goodLines(unusual[k].line - done);
      ++vars.LineNumber;
      vars.CommaCount = static_cast<std::int16_t>(unusual[k].count);
      vars.ExtraTotal += vars.CommaCount - kGoodCommas;
      ++vars.ProblemRow;
      report.ProblemLine(ProblemEntry{static_cast<std::int16_t>(vars.CommaCount - kGoodCommas),
                                      vars.LineNumber, vars.ProblemRow});
      vars.ProblemFound = 1;
      linesDone(1);
      done = unusual[k].line + 1;
    }
    goodLines(run.lines - done);
  }
  lines.TakeLastLine(vars.CurrentLine);
  tally.piecesTaken = lines.PiecesTaken();
  if (vars.LineNumber > 0) vars.CommaPattern.Assign(",", Site::current());
}

} // namespace

void RunCatalogueCheck(CheckContext& ctx, ProgramVars& vars) {
  Screen& screen = ctx.screen;
  FileTable& files = ctx.files;
  StringSpace& strings = ctx.strings;

  screen.ClearScreen();
  files.OpenForReading(vars.CatalogName.View(), kCatalogFile);
  FileRecord& catalogue = files.Record(kCatalogFile);
  CountedScan scan(catalogue);
  PiecedLines lines(catalogue, scan, ctx.workers, ctx.pieces);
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
      CheckLines(screen, lines, ctx.host, vars, images, tally);
    } else {
      HeldWrites held(screen, name, vars.CatalogName, ctx.holdBack && !screen.StreamMode());
      const ScreenWritesHeldFirst writesHeldFirst(screen, held);
      CheckLines(screen, lines, ctx.host, vars, held, tally);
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

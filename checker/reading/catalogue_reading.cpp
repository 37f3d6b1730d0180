/*
 * Moves a catalogue's lines from the pieced reader to a sink, run by run, and keeps the totals
 * that number the lines and fill the final report. A run comes either with its problem lines
 * listed or as an unlisted stretch, which the sink may refuse. A run without lines ends the
 * reading.
 */
#include "checker/reading/catalogue_reading.h"

namespace vant {

namespace {

ReadingEnd::How HowOf(RunEnd end) {
  switch (end) {
    case RunEnd::kTooLong:
      return ReadingEnd::How::kTooLong;
    case RunEnd::kNoRoom:
      return ReadingEnd::How::kNoRoom;
    case RunEnd::kReadFailed:
      return ReadingEnd::How::kReadFailed;
    case RunEnd::kDataEnd:
      break;
  }
  return ReadingEnd::How::kDataEnd;
}

// The scan counts the LFs kept as text where the pieces do.
CountedScan MadeScan(FileRecord& rec, const ReadingSettings& settings) {
  CountedScan scan(rec, settings.level);
  if (settings.pieces.countLoneLfs) scan.CountLoneLfs();
  return scan;
}

} // namespace

// A listed setting of 0, below 0 or above 512 becomes 512, the size of the array in Run; 100 stays
// 100.
CatalogueReading::CatalogueReading(FileRecord& rec, WorkerThreads* workers,
                                   const ReadingSettings& settings)
    : rec_(rec),
      scan_(MadeScan(rec, settings)),
      lines_(rec, scan_, workers, settings.pieces),
      listed_(settings.listed > 0 && settings.listed < kListed ? settings.listed : kListed) {}

ReadingEnd CatalogueReading::SoFar(ReadingEnd::How how) const {
  ReadingEnd end;
  end.how = how;
  if (how == ReadingEnd::How::kReadFailed) end.failure = rec_.failure;
  end.lines = lineCount_;
  end.problems = problemCount_;
  end.data = scan_.HowDataEnded();
  // The record stands at the Ctrl-Z, in the last block it was given.
  if (end.data.ctrlZ) end.ctrlZHeld = rec_.bytesInBuffer - rec_.readPos;
  end.loneLfs = lines_.LoneLfs();
  end.head = lines_.Head();
  return end;
}

ReadingEnd CatalogueReading::Run(LineSink& sink, std::size_t room) {
  const bool stretches = sink.TakesUnseen();
  LineCount listed[kListed]; // the problem lines of a run
  while (true) {
    const LineRun run = lines_.Next(room, listed, listed_, stretches);
    if (run.lines == 0) {
      // The sink's End is called only here, not when the sink itself stops the reading.
      const ReadingEnd end = SoFar(HowOf(run.end));
      sink.End(end);
      return end;
    }
    const std::int64_t first = lineCount_;
    if (!run.listed) {
      if (!sink.Unseen(first, run, lines_.Stretch())) {
        // The totals stay as they were for a refused stretch, so the next run is numbered from the
        // same first line.
        lines_.ListStretch();
        continue;
      }
    } else if (!sink.Lines(first, run, listed)) {
      // The run that made the sink stop still counts as handed out: after 1000 lines, a stop on a
      // run of 40 reports 1040, and a later Run numbers on from there.
      lineCount_ += run.lines;
      problemCount_ += run.unusual;
      return SoFar(ReadingEnd::How::kStopped);
    }
    lineCount_ += run.lines;
    problemCount_ += run.unusual;
  }
}

} // namespace vant

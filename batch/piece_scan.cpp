/*
 * Joins the results of a PieceRun into one for the whole file. Pieces are awaited in file order,
 * and each one's problem lines are shifted by the lines before it. A stopped piece is scanned
 * again on the calling thread, as is the whole file when the run does not start.
 */
#include "batch/piece_scan.h"

#include <cerrno>

namespace vant {

namespace {

// The check of [begin, end) by the reporting thread, its problem lines numbered from firstLine.
ScanEnd ScanHere(const OpenPieceDisk& open, std::uint64_t begin, std::uint64_t end,
                 ProblemSink& sink, std::int64_t firstLine, std::uint8_t* buffer,
                 std::size_t bufferSize, bool& dataEnded) {
  const std::unique_ptr<PieceDisk> disk = open(begin, end, buffer, bufferSize);
  if (disk == nullptr) return ScanEnd{0, 0, ScanEnd::How::kFailed, EIO};
  const ScanEnd scanned = ScanDisk(*disk, sink, firstLine);
  dataEnded = disk->DataEndedInside();
  return scanned;
}

} // namespace

ScanEnd ScanInPieces(const OpenPieceDisk& open, const std::vector<std::uint64_t>& starts,
                     const PieceLimits& limits, ProblemSink& sink, std::uint8_t* buffer,
                     std::size_t bufferSize) {
  PieceRun run(starts, limits, open);
  bool dataEnded = false;
  if (!run.Start()) return ScanHere(open, 0, Disk::kToEnd, sink, 0, buffer, bufferSize, dataEnded);
  ScanEnd total;
  for (std::size_t k = 0; k < run.Pieces(); ++k) {
    const PieceResult& r = run.Await(k);
    ScanEnd end = r.end;
    dataEnded = r.dataEnded;
    if (end.how == ScanEnd::How::kStopped) {
      // More problem lines than a thread holds: checked again here, as they are reported.
      end = ScanHere(open, run.Begin(k), run.End(k), sink, total.lines, buffer, bufferSize,
                     dataEnded);
    } else {
      // Places count from 0 within a piece: after pieces of 100 and 50 lines, place 7 of the third
      // goes out as 157.
      for (const PieceResult::Problem& p : r.problems) sink.Problem(total.lines + p.line, p.commas);
    }
    total.lines += end.lines;
    total.problems += end.problems;
    // The end and dataEnded are copies, so they can still be read after the piece is released.
    run.Release(k);
    // Whatever later pieces found lies beyond the end of the data or the failure and must not be
    // counted.
    if (end.how != ScanEnd::How::kDataEnd || dataEnded) {
      total.how = end.how;
      total.cause = end.cause;
      break;
    }
  }
  return total;
}

} // namespace vant

#include "batch/piece_scan.h"

#include "platform/posix/fd_disk.h"

namespace vant {

ScanEnd ScanInPieces(int fd, const std::vector<std::uint64_t>& starts, const PieceLimits& limits,
                     ProblemSink& sink, std::uint8_t* buffer, std::size_t bufferSize) {
  PieceRun run(starts, limits,
               [fd](std::uint64_t begin, std::uint64_t end, std::uint8_t* b, std::size_t size) {
                 return std::make_unique<FdDisk>(fd, begin, end, b, size);
               });
  if (!run.Start()) {
    FdDisk whole(fd, 0, Disk::kToEnd, buffer, bufferSize);
    return ScanDisk(whole, sink, 0);
  }
  ScanEnd total;
  for (std::size_t k = 0; k < run.Pieces(); ++k) {
    const PieceResult& r = run.Await(k);
    ScanEnd end = r.end;
    bool dataEnded = r.dataEnded;
    if (end.how == ScanEnd::How::kStopped) {
      // More problem lines than a thread holds: checked again here, as they are reported.
      FdDisk disk(fd, run.Begin(k), run.End(k), buffer, bufferSize);
      end = ScanDisk(disk, sink, total.lines);
      dataEnded = disk.DataEndedInside();
    } else {
      for (const PieceResult::Problem& p : r.problems) sink.Problem(total.lines + p.line, p.commas);
    }
    total.lines += end.lines;
    total.problems += end.problems;
    run.Release(k);
    if (end.how != ScanEnd::How::kDataEnd || dataEnded) {
      total.how = end.how;
      total.cause = end.cause;
      break;
    }
  }
  return total;
}

} // namespace vant

// A catalogue in a host directory read as the check reads it (the counted scan behind
// PiecedLines, the good count usual), in pieces on worker threads or on one: every line's count,
// the last line, the failure, the pieces taken, and the unseen stretches a consumer took whole.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "checker/file_table.h"
#include "checker/pieces/piece_plan.h"
#include "checker/pieces/pieced_lines.h"
#include "checker/scan/counted_scan.h"
#include "console/program_end.h"
#include "platform/posix/posix_disk.h"
#include "platform/sim/sim_machine.h"

namespace vant {

// What the consumer does with the unseen stretches that it is offered.
enum class Stretches {
  kNotAsked, // none are offered
  kListed,   // each offered is listed
  kTaken,    // each offered is taken whole
};

struct PiecedScan {
  // The count of a line of a stretch taken whole, which nobody learns.
  static constexpr int kUnseen = -99;
  // A stretch taken whole: where it began, how many lines, and what it said of them.
  struct Taken {
    std::size_t first = 0;
    int lines = 0;
    int problems = 0;
    UnseenStretch said;
  };
  std::vector<int> counts; // of every line
  std::string last;        // TakeLastLine
  int error = 0;           // the failure, or ReadLine's error for a line that cannot be read
  bool inLine = false;     // the failure names ReadLine
  bool wellFormed = true;  // every run listed its lines in order, inside it, each unusual
  std::size_t piecesTaken = 0;
  std::size_t partsTaken = 0;
  std::vector<Taken> taken; // the stretches taken whole
  LoneLfCount lone;         // the LFs kept as text in the lines handed out, as counted
  std::string head;         // the file's first bytes, as the reading saw them
};

// The places to cut of bytes, as the reader plans them.
inline std::vector<std::uint64_t> Plan(const std::string& bytes, const PieceSettings& p) {
  const ReadAt read = [&bytes](std::uint64_t at, std::uint8_t* buf, std::size_t n) {
    const std::size_t got = at < bytes.size() ? std::min<std::size_t>(n, bytes.size() - at) : 0;
    std::memcpy(buf, bytes.data() + at, got);
    return got;
  };
  return PlanPieces(bytes.size(), p.pieceSize, std::min<std::size_t>(p.look, 1 << 16), read);
}

// The pieces that must be taken from a file that does not change: every piece before the first
// that holds a Ctrl-Z (the tail after the last place to cut is never a piece).
inline std::size_t PiecesToTake(const std::string& bytes,
                                const std::vector<std::uint64_t>& starts) {
  std::size_t k = 0;
  for (; k + 1 < starts.size(); ++k) {
    const std::string_view piece(bytes.data() + starts[k], starts[k + 1] - starts[k]);
    if (piece.find('\x1a') != std::string_view::npos) break;
  }
  return k;
}

// The counts of a reading that took stretches whole agree with the reading from the start, line
// for line where it saw them and in sum where it did not: an empty text when they do, else what
// differs.
inline std::string DiffersFromWhole(const PiecedScan& whole, const PiecedScan& pieces) {
  if (whole.counts.size() != pieces.counts.size()) {
    return "lines " + std::to_string(whole.counts.size()) + " against " +
           std::to_string(pieces.counts.size());
  }
  for (std::size_t i = 0; i < whole.counts.size(); ++i) {
    if (pieces.counts[i] == PiecedScan::kUnseen || whole.counts[i] == pieces.counts[i]) continue;
    return "line " + std::to_string(i) + ": " + std::to_string(whole.counts[i]) + " against " +
           std::to_string(pieces.counts[i]);
  }
  for (const PiecedScan::Taken& t : pieces.taken) {
    int problems = 0;
    std::int64_t surplus = 0;
    int lastGood = -1;
    for (int i = 0; i < t.lines; ++i) {
      const int c = whole.counts[t.first + static_cast<std::size_t>(i)];
      if (c == kGoodCommas) {
        lastGood = i;
      } else {
        ++problems;
        surplus += c - kGoodCommas;
      }
    }
    if (problems != t.problems || surplus != t.said.surplus || lastGood != t.said.lastGood ||
        (lastGood == t.lines - 1) != t.said.endsGood) {
      return "the stretch from line " + std::to_string(t.first);
    }
  }
  if (whole.last != pieces.last) return "the last line";
  if (whole.lone != pieces.lone) {
    return "the lone LFs: " + std::to_string(whole.lone.lfs) + " in " +
           std::to_string(whole.lone.lines) + " lines against " + std::to_string(pieces.lone.lfs) +
           " in " + std::to_string(pieces.lone.lines);
  }
  if (whole.head != pieces.head) return "the first bytes";
  if (whole.error != pieces.error || whole.inLine != pieces.inLine) {
    return "the failure: " + std::to_string(whole.error) + " against " +
           std::to_string(pieces.error);
  }
  if (!pieces.wellFormed) return "a run's list";
  return "";
}

// Takes every run that lines gives into out, the stretches as asked; failures are left to the
// caller.
inline void TakeRuns(PiecedLines& lines, Str& line, int max, Stretches stretches,
                     const ReadSites& sites, PiecedScan& out) {
  std::vector<LineCount> unusual(static_cast<std::size_t>(max));
  while (true) {
    const LineRun run =
        lines.Next(line, unusual.data(), max, sites, stretches != Stretches::kNotAsked);
    if (run.lines == 0) {
      if (run.end != NoLine::kDataEnd) {
        out.error =
            run.end == NoLine::kTooLong ? err::kIllegalFunctionCall : err::kOutOfStringSpace;
        out.inLine = true;
      }
      break;
    }
    if (!run.listed) {
      if (stretches != Stretches::kTaken) {
        lines.ListStretch();
        continue;
      }
      out.taken.push_back({out.counts.size(), run.lines, run.unusual, lines.Stretch()});
      out.counts.insert(out.counts.end(), static_cast<std::size_t>(run.lines), PiecedScan::kUnseen);
      continue;
    }
    const std::size_t first = out.counts.size();
    out.counts.insert(out.counts.end(), static_cast<std::size_t>(run.lines), kGoodCommas);
    int before = -1;
    for (int k = 0; k < run.unusual; ++k) {
      const LineCount& u = unusual[static_cast<std::size_t>(k)];
      if (u.line <= before || u.line >= run.lines || u.count == kGoodCommas) {
        out.wellFormed = false;
      }
      before = u.line;
      if (u.line >= 0 && u.line < run.lines) {
        out.counts[first + static_cast<std::size_t>(u.line)] = u.count;
      }
    }
  }
  out.piecesTaken = lines.PiecesTaken();
  out.partsTaken = lines.PartsTaken();
  out.lone = lines.LoneLfs();
  const FileHead& head = lines.Head();
  out.head.assign(reinterpret_cast<const char*>(head.bytes.data()), head.size);
  if (out.error == 0) {
    lines.TakeLastLine(line);
    out.last = std::string(line.View());
  }
}

// CAT.TXT of dir read through the POSIX disk and a file number, as the check reads it, on
// `threads` real worker threads (whatever the processors) or, with none, on one.
inline PiecedScan ScanPieced(const std::string& dir, const PieceSettings& pieces, int threads,
                             int max = 512, std::size_t space = 1 << 20,
                             Stretches stretches = Stretches::kNotAsked) {
  static const Site kAtEndSite = Site::current();
  static const Site kReadLineSite = Site::current();
  const ReadSites sites{kAtEndSite, kReadLineSite};
  PosixDisk disk(dir, dir);
  ConsoleCriticalHandler handler;
  disk.SetCriticalHandler(&handler);
  sim::SimWorkerThreads workers;
  workers.count = threads;
  StringSpace strings(space);
  Str line(strings);
  PiecedScan out;
  {
    FileTable files(disk);
    try {
      files.OpenForReading("cat.txt", 1);
      CountedScan scan(files.Record(1));
      scan.CountLoneLfs();
      PieceSettings counting = pieces;
      counting.countLoneLfs = true;
      PiecedLines lines(files.Record(1), scan, workers, counting);
      TakeRuns(lines, line, max, stretches, sites, out);
    } catch (const RuntimeError& e) {
      out.error = e.error;
      out.inLine = e.site.line() == kReadLineSite.line();
    }
  }
  disk.SetCriticalHandler(nullptr);
  return out;
}

// The same through any byte source (from its start), with workers of the caller's.
inline PiecedScan ReadPieced(ByteSource& source, WorkerThreads& workers,
                             const PieceSettings& pieces, int max = 512,
                             Stretches stretches = Stretches::kNotAsked) {
  static const Site kAtEndSite = Site::current();
  static const Site kReadLineSite = Site::current();
  const ReadSites sites{kAtEndSite, kReadLineSite};
  StringSpace strings(1 << 20);
  Str line(strings);
  PiecedScan out;
  try {
    FileRecord rec(source);
    CountedScan scan(rec);
    scan.CountLoneLfs();
    PieceSettings counting = pieces;
    counting.countLoneLfs = true;
    PiecedLines lines(rec, scan, workers, counting);
    TakeRuns(lines, line, max, stretches, sites, out);
  } catch (const RuntimeError& e) {
    out.error = e.error;
    out.inLine = e.site.line() == kReadLineSite.line();
  }
  return out;
}

} // namespace vant

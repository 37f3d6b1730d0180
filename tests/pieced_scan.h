// A catalogue in a host directory read as the check reads it (CatalogueReading, the good count
// usual), in pieces on worker threads or on one: every line's count, the last line, the failure,
// the pieces taken, and the unseen stretches a consumer took whole.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "checker/file_table.h"
#include "checker/read_errors.h"
#include "checker/reading/catalogue_reading.h"
#include "checker/reading/piece_plan.h"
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

// Takes every run that a reading hands out into out, the stretches as asked.
class RunsTaken final : public LineSink {
 public:
  RunsTaken(Stretches stretches, PiecedScan& out) : stretches_(stretches), out_(out) {}

  bool Lines(std::int64_t first, const LineRun& run, const LineCount* listed) override {
    const std::size_t at = out_.counts.size();
    if (first != static_cast<std::int64_t>(at)) out_.wellFormed = false;
    out_.counts.insert(out_.counts.end(), static_cast<std::size_t>(run.lines), kGoodCommas);
    int before = -1;
    for (int k = 0; k < run.unusual; ++k) {
      const LineCount& u = listed[k];
      if (u.line <= before || u.line >= run.lines || u.count == kGoodCommas) {
        out_.wellFormed = false;
      }
      before = u.line;
      if (u.line >= 0 && u.line < run.lines) {
        out_.counts[at + static_cast<std::size_t>(u.line)] = u.count;
      }
    }
    return true;
  }
  bool TakesUnseen() const override { return stretches_ != Stretches::kNotAsked; }
  bool Unseen(std::int64_t first, const LineRun& run, const UnseenStretch& s) override {
    if (stretches_ != Stretches::kTaken) return false;
    if (first != static_cast<std::int64_t>(out_.counts.size())) out_.wellFormed = false;
    out_.taken.push_back({out_.counts.size(), run.lines, run.unusual, s});
    out_.counts.insert(out_.counts.end(), static_cast<std::size_t>(run.lines), PiecedScan::kUnseen);
    return true;
  }

 private:
  Stretches stretches_;
  PiecedScan& out_;
};

// The reading of rec to its end into out: every run, then the failure (as the program's error,
// and whether it names ReadLine), or the last line.
inline void ReadAll(FileRecord& rec, WorkerThreads* workers, const PieceSettings& pieces, int max,
                    std::size_t room, Stretches stretches, PiecedScan& out) {
  ReadingSettings settings;
  settings.pieces = pieces;
  settings.pieces.countLoneLfs = true;
  settings.listed = max;
  CatalogueReading reading(rec, workers, settings);
  RunsTaken sink(stretches, out);
  const ReadingEnd end = reading.Run(sink, room);
  switch (end.how) {
    case ReadingEnd::How::kTooLong:
    case ReadingEnd::How::kNoRoom:
      out.error = ErrorOfUnreadableLine(end.how == ReadingEnd::How::kTooLong ? RunEnd::kTooLong
                                                                             : RunEnd::kNoRoom);
      out.inLine = true;
      break;
    case ReadingEnd::How::kReadFailed:
      out.error = ErrorOfFailedRead(end.failure);
      out.inLine = end.failure.step == ReadStep::kInLine;
      break;
    case ReadingEnd::How::kDataEnd:
    case ReadingEnd::How::kStopped:
      break;
  }
  out.piecesTaken = reading.PiecesTaken();
  out.partsTaken = reading.PartsTaken();
  out.lone = end.loneLfs;
  out.head.assign(reinterpret_cast<const char*>(end.head.bytes.data()), end.head.size);
  if (out.error == 0) reading.TakeLastLine(out.last);
}

// CAT.TXT of dir read through the POSIX disk and a file number, as the check reads it, on
// `threads` real worker threads (whatever the processors) or, with none, on one.
inline PiecedScan ScanPieced(const std::string& dir, const PieceSettings& pieces, int threads,
                             int max = 512, std::size_t space = 1 << 20,
                             Stretches stretches = Stretches::kNotAsked) {
  PosixDisk disk(dir, dir);
  ConsoleCriticalHandler handler;
  disk.SetCriticalHandler(&handler);
  sim::SimWorkerThreads workers;
  workers.count = threads;
  PiecedScan out;
  {
    FileTable files(disk);
    try {
      files.OpenForReading("cat.txt", 1);
      ReadAll(files.Record(1), &workers, pieces, max, space, stretches, out);
    } catch (const RuntimeError& e) {
      out.error = e.error;
    }
  }
  disk.SetCriticalHandler(nullptr);
  return out;
}

// The same through any byte source (from its start), with workers of the caller's.
inline PiecedScan ReadPieced(ByteSource& source, WorkerThreads& workers,
                             const PieceSettings& pieces, int max = 512,
                             Stretches stretches = Stretches::kNotAsked) {
  PiecedScan out;
  FileRecord rec(source);
  ReadAll(rec, &workers, pieces, max, 1 << 20, stretches, out);
  return out;
}

} // namespace vant

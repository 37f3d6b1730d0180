#include "batch/file_scan.h"

#include <cerrno>
#include <new>

#include "checker/file_record.h"
#include "checker/pieces/pieced_lines.h"
#include "checker/scan/counted_scan.h"
#include "console/failure.h"
#include "console/strings.h"
#include "platform/machine.h"

namespace vant {

namespace {

// Problem lines taken from the scan at a time.
constexpr int kListed = 512;

// Failures are reported in the host's words, so the calls' places mean nothing here.
const ReadSites kSites{Site::current(), Site::current()};

// The lines through to what ends them, into end.
void ReadLines(PiecedLines& lines, Str& line, ProblemSink* sink, ScanEnd& end) {
  LineCount unusual[kListed];
  while (true) {
    const LineRun run = lines.Next(line, unusual, kListed, kSites, sink == nullptr);
    if (run.lines == 0) {
      if (run.end == NoLine::kTooLong) end.how = ScanEnd::How::kTooLong;
      if (run.end == NoLine::kNoRoom) {
        end.how = ScanEnd::How::kFailed;
        end.cause = ENOMEM;
      }
      return;
    }
    if (run.listed && sink != nullptr && !sink->Problems(end.lines, unusual, run.unusual)) {
      end.how = ScanEnd::How::kStopped;
      return;
    }
    end.problems += run.unusual;
    end.lines += run.lines;
  }
}

// Runs body; a failed read (in the host's words where it has them) or memory that cannot be had
// ends the scan there, in end.
template <typename Body>
void EndOnFailure(const ByteSource& source, ScanEnd& end, Body body) {
  try {
    body();
  } catch (const RuntimeError&) {
    end.how = ScanEnd::How::kFailed;
    end.cause = source.HostError() != 0 ? source.HostError() : EIO;
  } catch (const std::bad_alloc&) {
    end.how = ScanEnd::How::kFailed;
    end.cause = ENOMEM;
  }
}

} // namespace

ScanEnd ScanFile(ByteSource& source, WorkerThreads& workers, const PieceSettings& settings,
                 ProblemSink* sink) {
  ScanEnd end;
  EndOnFailure(source, end, [&] {
    // The interactive program's string space, so that the same line is too long at the same
    // length: a line of the longest string's length fails before the space could run out.
    StringSpace strings(kStringSpace);
    Str line(strings);
    FileRecord rec(source);
    CountedScan scan(rec);
    if (settings.countLoneLfs) scan.CountLoneLfs();
    PiecedLines lines(rec, scan, workers, settings);
    // What was read up to a failure still counts for the notes.
    EndOnFailure(source, end, [&] { ReadLines(lines, line, sink, end); });
    end.loneLfs = lines.LoneLfs();
    end.head = lines.Head();
    const CountedScan::DataEnd how = scan.HowDataEnded();
    if (end.how == ScanEnd::How::kDataEnd && how.ctrlZ) {
      // The record stands at the Ctrl-Z, in the last block it was given.
      end.ctrlZ = true;
      end.ctrlZInLine = how.inLine;
      end.ctrlZHeld = rec.bytesInBuffer - rec.readPos;
    }
  });
  return end;
}

} // namespace vant

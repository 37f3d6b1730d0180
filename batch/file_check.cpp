#include "batch/file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "batch/file_notes.h"
#include "batch/file_report.h"
#include "batch/file_scan.h"
#include "batch/terminal_name.h"
#include "platform/posix/fd_source.h"
#include "platform/range_source.h"

namespace vant {

namespace {

void ReportError(FileCheckContext& ctx, std::string_view name, std::string_view reason) {
  // What stands on standard output so far comes first on a terminal shared by both.
  ctx.out.Flush();
  std::string line = "vantorellis: ";
  line.append(NameOnStream(name, ctx.errIsTerminal));
  line.append(": ");
  line.append(reason);
  line.push_back('\n');
  ctx.err.Append(line);
  ctx.err.Flush();
}

// The notes on a file, after its lines, its summary and its error: what stands on standard
// output comes first on a terminal shared by both.
void WriteNotes(FileCheckContext& ctx, std::string_view name, const NoteFacts& facts) {
  if (ctx.quiet) return;
  const std::string notes = FileNotes(name, ctx.errIsTerminal, facts);
  if (notes.empty()) return;
  ctx.out.Flush();
  // Standard output that failed ends the run, and its error is the one to see.
  if (ctx.out.Error() != 0) return;
  ctx.err.Append(notes);
  ctx.err.Flush();
}

// With a Ctrl-Z at file offset at, in a file of st's size: the bytes after it.
void KnowUnread(NoteFacts& facts, const struct stat& st, std::uint64_t at) {
  const auto size = static_cast<std::uint64_t>(st.st_size);
  facts.unreadKnown = true;
  facts.unread = size > at ? size - at - 1 : 0;
}

// A regular file is read at its offsets, so that a large one can be checked in pieces on several
// cores, and the scan can go on from where the pieces stopped; anything else front to back, as
// it comes. facts gets what the notes need to know of the reading.
ScanEnd Scan(int fd, bool isStdin, const struct stat& st, FileCheckContext& ctx, FileReport& report,
             NoteFacts& facts) {
  LineSink* sink = ctx.quiet ? nullptr : &report;
  // The lone LFs are counted only for a note that will be seen.
  PieceSettings pieces = ctx.pieces;
  pieces.countLoneLfs = !ctx.quiet;
  ScanEnd end;
  // Standard input is read from wherever it stands, as another reader may have left it.
  if (!isStdin && S_ISREG(st.st_mode)) {
    const FdRanges ranges(fd, static_cast<std::uint64_t>(st.st_size));
    RangeSource source(ranges, 0, FileRanges::kToEnd, ctx.buffer, ctx.bufferSize);
    end = ScanFile(source, ctx.workers, pieces, sink);
    if (end.ctrlZ) KnowUnread(facts, st, source.Position() - end.ctrlZHeld);
  } else {
    // Where standard input from a regular file stands, for the place of a Ctrl-Z in it.
    const off_t start = S_ISREG(st.st_mode) ? ::lseek(fd, 0, SEEK_CUR) : -1;
    FdSource source(fd, ctx.buffer, ctx.bufferSize);
    end = ScanFile(source, ctx.workers, pieces, sink);
    if (end.ctrlZ && start >= 0) {
      KnowUnread(facts, st, static_cast<std::uint64_t>(start) + source.Delivered() - end.ctrlZHeld);
    }
  }
  facts.head = end.head;
  facts.loneLfs = end.loneLfs;
  facts.lines = end.lines;
  facts.ctrlZ = end.ctrlZ;
  facts.ctrlZInLine = end.ctrlZInLine;
  facts.nameable = !isStdin && S_ISREG(st.st_mode);
  return end;
}

} // namespace

FileVerdict CheckNamedFile(std::string_view name, FileCheckContext& ctx) {
  const bool isStdin = name == "-";
  int fd = STDIN_FILENO;
  if (!isStdin) {
    const std::string path(name);
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      ReportError(ctx, name, std::strerror(errno));
      return FileVerdict::kFailed;
    }
  }
  auto fail = [&](int cause) {
    if (!isStdin) ::close(fd);
    ReportError(ctx, name, std::strerror(cause));
    return FileVerdict::kFailed;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  // Reading the file that the report goes to would read the report back, without end.
  if (ctx.outIsFile && st.st_dev == ctx.outDevice && st.st_ino == ctx.outInode) {
    if (!isStdin) ::close(fd);
    ReportError(ctx, name, "input file is output file");
    return FileVerdict::kFailed;
  }

  FileReport report(NameOnStream(name, ctx.outIsTerminal), ctx.out, ctx.quiet);
  NoteFacts facts;
  const ScanEnd end = Scan(fd, isStdin, st, ctx, report, facts);
  if (!isStdin) ::close(fd);
  switch (end.how) {
    case ScanEnd::How::kTooLong:
      report.TooLong(end.lines);
      WriteNotes(ctx, name, facts);
      return FileVerdict::kFailed;
    case ScanEnd::How::kFailed:
      ReportError(ctx, name, std::strerror(end.cause));
      WriteNotes(ctx, name, facts);
      return FileVerdict::kFailed;
    case ScanEnd::How::kStopped:
      // The report could not be written; the caller says so.
      return FileVerdict::kFailed;
    case ScanEnd::How::kDataEnd:
      break;
  }
  report.Totals(end.lines, end.problems);
  WriteNotes(ctx, name, facts);
  return end.problems == 0 ? FileVerdict::kClean : FileVerdict::kProblems;
}

} // namespace vant

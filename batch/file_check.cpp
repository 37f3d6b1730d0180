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
#include "platform/posix/fd_source.h"
#include "platform/range_source.h"

namespace vant {

namespace {

// The file's end and its notes, as the writer says them.
void EndFile(FileCheckContext& ctx, const FileOutcome& outcome, const NoteFacts* facts) {
  ctx.writer.EndFile(outcome);
  if (facts == nullptr) return;
  for (const FileNote& note : NotesOn(ctx.name, ctx.notesForTerminal, *facts)) {
    ctx.writer.Note(note);
  }
}

// A file that could not be opened or read, with the errno that says why (0 for none).
void Failed(FileCheckContext& ctx, int error, std::string_view reason,
            const NoteFacts* facts = nullptr) {
  FileOutcome outcome;
  outcome.how = FileOutcome::How::kError;
  outcome.error = error;
  outcome.reason = reason;
  EndFile(ctx, outcome, facts);
}

} // namespace

bool NamesADescriptor(std::string_view name, bool mayBeLink) {
  std::string path(name);
  for (int hop = 0; hop < 40; ++hop) {
    if (path.starts_with("/dev/fd/") || path.starts_with("/proc/") || path == "/dev/stdin" ||
        path == "/dev/stdout" || path == "/dev/stderr") {
      return path.starts_with("/dev/") || path.find("/fd/") != std::string::npos;
    }
    if (hop == 0 && !mayBeLink) return false;
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return false;
    std::string next(target, static_cast<std::size_t>(n));
    if (!next.starts_with('/')) {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) next.insert(0, path, 0, slash + 1);
    }
    path = std::move(next);
  }
  return false;
}

namespace {

// With a Ctrl-Z at file offset at, in a file of st's size: the bytes after it, where the size
// tells (a file of /proc says 0 whatever it holds).
void KnowUnread(NoteFacts& facts, const struct stat& st, std::uint64_t at) {
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size <= at) return;
  facts.unreadKnown = true;
  facts.unread = size - at - 1;
}

// A regular file is read at its offsets, so that a large one can be checked in pieces on several
// cores, and the scan can go on from where the pieces stopped; anything else front to back, as
// it comes. facts gets what the notes need to know of the reading.
ScanEnd Scan(int fd, bool isStdin, const struct stat& st, FileCheckContext& ctx, FileReport& report,
             NoteFacts& facts) {
  LineSink* sink = &report;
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
  facts.readAfter = end.ctrlZHeld > 0 ? end.ctrlZHeld - 1 : 0;
  // Only a note that will be seen needs to know (a look at links for each file).
  facts.nameable = !isStdin && S_ISREG(st.st_mode) && !ctx.quiet &&
                   (ctx.namesItself || !NamesADescriptor(ctx.name));
  return end;
}

} // namespace

int OpenOperand(std::string_view name, int& fd) {
  if (name == "-") {
    fd = STDIN_FILENO;
    return 0;
  }
  const std::string path(name);
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? errno : 0;
}

FileVerdict CheckNamedFile(std::string_view name, FileCheckContext& ctx) {
  int fd = -1;
  const int error = OpenOperand(name, fd);
  return CheckOpenedFile(name, fd, error, ctx);
}

FileVerdict CheckOpenedFile(std::string_view name, int fd, int openError, FileCheckContext& ctx,
                            const struct stat* opened) {
  ctx.name = name;
  ctx.writer.BeginFile(name);
  const bool isStdin = name == "-";
  if (openError != 0) {
    Failed(ctx, openError, std::strerror(openError));
    return FileVerdict::kFailed;
  }
  auto fail = [&](int cause) {
    if (!isStdin) ::close(fd);
    Failed(ctx, cause, std::strerror(cause));
    return FileVerdict::kFailed;
  };
  struct stat st {};
  if (opened != nullptr) {
    st = *opened;
  } else if (::fstat(fd, &st) != 0) {
    return fail(errno);
  }
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  // Reading the file that the report goes to would read the report back, without end.
  if (ctx.outIsFile && st.st_dev == ctx.outDevice && st.st_ino == ctx.outInode) {
    if (!isStdin) ::close(fd);
    Failed(ctx, 0, "input file is output file");
    return FileVerdict::kFailed;
  }

  FileReport report(ctx.writer, ctx.cap, ctx.quiet || ctx.count);
  NoteFacts facts;
  const ScanEnd end = Scan(fd, isStdin, st, ctx, report, facts);
  if (!isStdin) ::close(fd);
  const NoteFacts* notes = ctx.quiet ? nullptr : &facts;
  FileOutcome outcome;
  outcome.lines = end.lines;
  outcome.problems = end.problems;
  switch (end.how) {
    case ScanEnd::How::kTooLong:
      outcome.how = FileOutcome::How::kTooLong;
      EndFile(ctx, outcome, notes);
      return FileVerdict::kFailed;
    case ScanEnd::How::kFailed:
      Failed(ctx, end.cause, std::strerror(end.cause), notes);
      return FileVerdict::kFailed;
    case ScanEnd::How::kStopped:
      // The report could not be written (the caller says so), or the file's cap was reached.
      if (!report.Capped()) return FileVerdict::kFailed;
      outcome.how = FileOutcome::How::kCapped;
      outcome.lines = report.LinesToCap();
      outcome.problems = report.Problems();
      outcome.cap = ctx.cap;
      facts.lines = outcome.lines;
      // The reading stopped at the cap, on one thread at the end of a block and in pieces where
      // each was: what it counted of lone LFs is of no set stretch, so no note counts them.
      facts.loneLfs = LoneLfCount{};
      EndFile(ctx, outcome, notes);
      return FileVerdict::kProblems;
    case ScanEnd::How::kDataEnd:
      break;
  }
  EndFile(ctx, outcome, notes);
  return end.problems == 0 ? FileVerdict::kClean : FileVerdict::kProblems;
}

} // namespace vant

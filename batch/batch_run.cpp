#include "batch/batch_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "batch/file_check.h"
#include "batch/options.h"
#include "batch/output.h"
#include "batch/terminal_name.h"
#include "platform/posix/posix_threads.h"

namespace vant {

namespace {

// The size of one host read: a few hundred blocks, so the scan's sweep runs long.
constexpr std::size_t kHostRead = 1 << 18;

struct AlignedDelete {
  void operator()(std::uint8_t* p) const { ::operator delete (p, std::align_val_t{4096}); }
};

} // namespace

namespace {

// No memory for the check of a file: said as the format says a file's error, and where even that
// cannot be had, in pieces that need no string built for them (but for a name that must be
// quoted on a terminal; where even that fails, the run's own message says it).
void NoMemoryFor(std::string_view name, ReportWriter& writer, FdOutput& out, FdOutput& err,
                 bool errIsTerminal) {
  try {
    FileOutcome outcome;
    outcome.how = FileOutcome::How::kError;
    outcome.error = ENOMEM;
    outcome.reason = std::strerror(ENOMEM);
    writer.EndFile(outcome);
    return;
  } catch (const std::bad_alloc&) {
  }
  out.Flush();
  err.Append("vantorellis: ");
  if (errIsTerminal) {
    err.Append(NameForTerminal(name));
  } else {
    err.Append(name);
  }
  err.Append(": ");
  err.Append(std::strerror(ENOMEM));
  err.Append("\n");
  err.Flush();
}

int RunFiles(const std::vector<std::string_view>& args, int outFd, int errFd) {
  FdOutput out(outFd);
  FdOutput err(errFd);
  const bool errIsTerminal = ::isatty(errFd) == 1;
  // Standard output that cannot be written ends the run at once: nothing after it could be
  // seen, and the status must say that the report was lost.
  const auto writeError = [&out, &err] {
    err.Append(std::string("vantorellis: write error: ") + std::strerror(out.Error()) + "\n");
    err.Flush();
    return kBatchTrouble;
  };
  const BatchOptions options = ParseBatchOptions(args, errIsTerminal);
  switch (options.action) {
    case BatchOptions::Action::kHelp:
    case BatchOptions::Action::kVersion:
      out.Append(options.action == BatchOptions::Action::kHelp ? BatchUsage() : BatchVersion());
      out.Flush();
      return out.Error() == 0 ? kBatchClean : writeError();
    case BatchOptions::Action::kUsageError:
      err.Append("vantorellis: " + options.error + "\n");
      err.Append(BatchUsageHint());
      err.Flush();
      return kBatchTrouble;
    case BatchOptions::Action::kCheck:
      break;
  }

  // Host reads land on a page boundary, as their file offsets do.
  const std::unique_ptr<std::uint8_t, AlignedDelete> buffer(
      static_cast<std::uint8_t*>(::operator new (kHostRead, std::align_val_t{4096})));
  const bool outIsTerminal = ::isatty(outFd) == 1;
  ReportStreams streams{out, err, outIsTerminal, errIsTerminal};
  // Only the GNU form is coloured; its errors and notes on standard error by that stream's own
  // look.
  if (options.format == ReportFormat::kGnu) {
    streams.colorOut = ColorOn(options.color, outIsTerminal);
    streams.colorErr = ColorOn(options.color, errIsTerminal);
  }
  const std::unique_ptr<ReportWriter> writer =
      MakeReportWriter(options.format, streams, options.quiet, options.count);
  PosixWorkerThreads workers;
  FileCheckContext ctx{*writer,
                       options.quiet,
                       options.count,
                       options.maxCount,
                       false,
                       0,
                       0,
                       buffer.get(),
                       kHostRead,
                       workers,
                       {},
                       false,
                       {},
                       {}};
  // The notes' commands name a file as a terminal may be shown it where the GNU form's notes go
  // to one; in the other formats always, so that the text of each note is valid UTF-8 that
  // pastes back to the very file (a name's own bytes are kept apart, where the format can).
  ctx.notesForTerminal = options.format == ReportFormat::kGnu ? errIsTerminal : true;
  struct stat outStat {};
  if (::fstat(outFd, &outStat) == 0 && S_ISREG(outStat.st_mode)) {
    ctx.outIsFile = true;
    ctx.outDevice = outStat.st_dev;
    ctx.outInode = outStat.st_ino;
  }

  int status = kBatchClean;
  for (const std::string& name : options.files) {
    FileVerdict v = FileVerdict::kFailed;
    try {
      v = CheckNamedFile(name, ctx);
    } catch (const std::bad_alloc&) {
      v = FileVerdict::kFailed;
      NoMemoryFor(name, *writer, out, err, errIsTerminal);
    }
    if (v == FileVerdict::kFailed) {
      status = kBatchTrouble;
    } else if (v == FileVerdict::kProblems) {
      status = std::max(status, kBatchProblems);
    }
    // A reader at a terminal sees each file's report when it is done.
    if (outIsTerminal) out.Flush();
    if (out.Error() != 0) return writeError();
  }
  writer->EndRun(ctx.totals, options.count);
  out.Flush();
  if (out.Error() != 0) return writeError();
  return status;
}

} // namespace

int RunBatch(int count, char** args, int outFd, int errFd) {
  static constexpr char kNoMemory[] = "vantorellis: Cannot allocate memory\n";
  // A process whose address space is that short may not even be able to raise a C++ exception
  // (the runtime's reserve for them is taken at start), so the least that a check of one file on
  // one thread needs is asked for first, plainly, and given back at once.
  constexpr std::size_t kLeastMemory = std::size_t{2} << 20;
  void* room = std::malloc(kLeastMemory);
  if (room == nullptr) {
    [[maybe_unused]] const ssize_t n = ::write(errFd, kNoMemory, sizeof kNoMemory - 1);
    return kBatchTrouble;
  }
  std::free(room);
  try {
    return RunFiles(std::vector<std::string_view>(args, args + count), outFd, errFd);
  } catch (const std::bad_alloc&) {
    // Before any file (or while giving up on one): said without building anything.
    [[maybe_unused]] const ssize_t n = ::write(errFd, kNoMemory, sizeof kNoMemory - 1);
    return kBatchTrouble;
  }
}

} // namespace vant

#include "batch/batch_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "batch/file_check.h"
#include "batch/files_ahead.h"
#include "batch/options.h"
#include "batch/output.h"
#include "batch/recorded_report.h"
#include "batch/terminal_name.h"

namespace vant {

namespace {

// The size of one host read: a hundred and more blocks, so the scan's sweep runs long, and small
// enough that a thread's buffer stays in its own cache (100 files of 1 MiB in a tenth less time
// than with reads of 256 KiB). A large file's pieces keep their own size: a piece whose read
// fails is read again by this reading, so the report is the same either way.
constexpr std::size_t kHostRead = 1 << 16;

// Memory from the aligned operator new must go back through the aligned delete with the same 4096;
// the default deleter would not match it.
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

// No threads: the files checked at their turn beside files read ahead use none.
class NoWorkerThreads final : public WorkerThreads {
 public:
  int Count() const override { return 0; }
  bool Start(std::function<void()>) override { return false; }
  void JoinAll() override {}
};

// Whether the file opened is a regular file large enough to be checked in pieces.
bool IsLargeFile(int fd, const PieceSettings& pieces) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<std::uint64_t>(st.st_size) >= pieces.minFileSize;
}

// Whether an open failed for what the workers ahead may hold (descriptors, memory).
bool OpenFailedForRoom(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// A file checked at its turn beside files read ahead: its open tried again once the workers
// have given back what they held, where it failed for that; a large regular file gets the
// pool's threads for its pieces.
template <typename ContextOn>
FileVerdict CheckAtTurn(std::string_view name, FilesAhead& ahead, WorkerThreads& noThreads,
                        const ContextOn& contextOn) {
  int fd = -1;
  int error = OpenOperand(name, fd);
  if (OpenFailedForRoom(error)) {
    ahead.Settle();
    error = OpenOperand(name, fd);
    ahead.EndLend();
  }
  FileCheckContext plain = contextOn(noThreads);
  if (error != 0 || !IsLargeFile(fd, plain.pieces)) return CheckOpenedFile(name, fd, error, plain);
  struct EndLend {
    FilesAhead& pool;
    ~EndLend() { pool.EndLend(); }
  } endLend{ahead};
  FileCheckContext ctx = contextOn(ahead.Lend());
  return CheckOpenedFile(name, fd, error, ctx);
}

// A worker's check of a file ahead of its turn, into the report of ctx: only a regular file of some
// size below that of pieces, named as itself; the others (a pipe, a FIFO, a device, /proc's files
// of size 0, standard input by any name, a file large enough for pieces) are checked at their turn.
// So is a file whose open fails for descriptors or memory, which may pass then. A FIFO that
// takes a regular file's place between the look and the open is not waited on (O_NONBLOCK), and
// is checked at its turn too. Only a link is followed by hand, for a descriptor's name: one
// lstat tells of the rest.
bool CheckAhead(const char* name, FileVerdict& verdict, FileCheckContext ctx) {
  struct stat st {};
  if (::lstat(name, &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    if (NamesADescriptor(name) || ::stat(name, &st) != 0) return false;
  } else if (NamesADescriptor(name, false)) {
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<std::uint64_t>(st.st_size) >= ctx.pieces.minFileSize) {
    return false;
  }
  int fd = -1;
  do {
    fd = ::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  const int error = fd < 0 ? errno : 0;
  if (error == EMFILE || error == ENFILE || error == ENOMEM) return false;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return false;
  }
  ctx.namesItself = true;
  verdict = CheckOpenedFile(name, fd, error, ctx, fd >= 0 ? &st : nullptr);
  return true;
}

int RunFiles(std::span<char* const> args, int outFd, int errFd, WorkerThreads& workers) {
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
  const std::unique_ptr<ReportWriter> format =
      MakeReportWriter(options.format, streams, options.quiet, options.count);
  // Every file's end passes through, for the totals, however its report came.
  TotalsWriter writer(*format);
  FileCheckContext base{writer, options.quiet, options.count, options.maxCount, false, 0,
                        0,      buffer.get(),  kHostRead,     workers,          {},    false,
                        {}};
  // The notes' commands name a file as a terminal may be shown it where the GNU form's notes go
  // to one; in the other formats always, so that the text of each note is valid UTF-8 that
  // pastes back to the very file (a name's own bytes are kept apart, where the format can).
  base.notesForTerminal = options.format == ReportFormat::kGnu ? errIsTerminal : true;
  struct stat outStat {};
  if (::fstat(outFd, &outStat) == 0 && S_ISREG(outStat.st_mode)) {
    base.outIsFile = true;
    base.outDevice = outStat.st_dev;
    base.outInode = outStat.st_ino;
  }
  // The context of one check, on the threads given.
  const auto contextOn = [&base](ReportWriter& to, std::uint8_t* hostBuffer, WorkerThreads& on) {
    return FileCheckContext{to,
                            base.quiet,
                            base.count,
                            base.cap,
                            base.outIsFile,
                            base.outDevice,
                            base.outInode,
                            hostBuffer,
                            kHostRead,
                            on,
                            base.pieces,
                            base.notesForTerminal,
                            {}};
  };

  // With two files or more, the regular files among them are read ahead on the worker threads,
  // each into a report of its own that is told here at its turn; the threads' host reads land in
  // buffers of their own.
  NoWorkerThreads noThreads;
  std::vector<std::unique_ptr<std::uint8_t, AlignedDelete>> buffers;
  std::unique_ptr<FilesAhead> ahead;
  if (options.files.size() >= 2 && workers.Count() >= 2) {
    for (int k = 0; k < workers.Count(); ++k) {
      buffers.emplace_back(
          static_cast<std::uint8_t*>(::operator new (kHostRead, std::align_val_t{4096})));
    }
    std::vector<bool> mayBeAhead;
    mayBeAhead.reserve(options.files.size());
    for (const std::string_view name : options.files) mayBeAhead.push_back(name != "-");
    const auto check = [&](std::size_t index, RecordedReport& report, FileVerdict& verdict,
                           std::size_t worker) {
      return CheckAhead(options.files[index], verdict,
                        contextOn(report, buffers[worker].get(), noThreads));
    };
    ahead = std::make_unique<FilesAhead>(std::move(mayBeAhead), workers, AheadSettings{}, check);
  }

  int status = kBatchClean;
  for (std::size_t index = 0; index < options.files.size(); ++index) {
    const std::string_view name = options.files[index];
    std::optional<FileVerdict> v;
    try {
      if (ahead != nullptr) v = ahead->TakeTurn(index, writer, name);
      if (!v && ahead != nullptr) {
        v = CheckAtTurn(name, *ahead, noThreads,
                        [&](WorkerThreads& on) { return contextOn(writer, buffer.get(), on); });
      } else if (!v) {
        FileCheckContext ctx = contextOn(writer, buffer.get(), workers);
        v = CheckNamedFile(name, ctx);
      }
    } catch (const std::bad_alloc&) {
      v = FileVerdict::kFailed;
      NoMemoryFor(name, writer, out, err, errIsTerminal);
    }
    if (*v == FileVerdict::kFailed) {
      status = kBatchTrouble;
    } else if (*v == FileVerdict::kProblems) {
      status = std::max(status, kBatchProblems);
    }
    // A reader at a terminal sees each file's report when it is done.
    if (outIsTerminal) out.Flush();
    if (out.Error() != 0) return writeError();
  }
  writer.EndRun(writer.Totals(), options.count);
  out.Flush();
  if (out.Error() != 0) return writeError();
  return status;
}

} // namespace

namespace {

int g_errFd = STDERR_FILENO;

// The C++ runtime that has no memory even for the exception that says so ends the process
// through std::terminate, with no exception active (at the edge of an address-space limit, where
// its start-up reserve for exceptions could not be had either); the batch form then says what it
// is and ends as a run that met an error, not as a crash. The program has no other way there
// with no exception (its threads are joined before they go); with one, the abort stays.
[[noreturn]] void OutOfMemoryAtTerminate() {
  if (std::current_exception() == nullptr) {
    static constexpr char kMessage[] = "vantorellis: Cannot allocate memory\n";
    [[maybe_unused]] const ssize_t n = ::write(g_errFd, kMessage, sizeof kMessage - 1);
    ::_exit(kBatchTrouble);
  }
  std::abort();
}

} // namespace

int RunBatch(int count, char** args, int outFd, int errFd, WorkerThreads& workers) {
  static constexpr char kNoMemory[] = "vantorellis: Cannot allocate memory\n";
  g_errFd = errFd;
  std::set_terminate(OutOfMemoryAtTerminate);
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
    return RunFiles(std::span<char* const>(args, static_cast<std::size_t>(count)), outFd, errFd,
                    workers);
  } catch (const std::bad_alloc&) {
    // Before any file (or while giving up on one): said without building anything.
    [[maybe_unused]] const ssize_t n = ::write(errFd, kNoMemory, sizeof kNoMemory - 1);
    return kBatchTrouble;
  }
}

} // namespace vant

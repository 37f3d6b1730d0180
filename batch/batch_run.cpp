#include "batch/batch_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "batch/file_check.h"
#include "batch/options.h"
#include "batch/output.h"
#include "platform/posix/fd_disk.h"

namespace vant {

namespace {

// The size of one host read: a few hundred blocks, so the scan's sweep runs long.
constexpr std::size_t kHostRead = 1 << 18;

struct AlignedDelete {
  void operator()(std::uint8_t* p) const { ::operator delete (p, std::align_val_t{4096}); }
};

} // namespace

int RunBatch(const std::vector<std::string_view>& args, int outFd, int errFd) {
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
  FileCheckContext ctx{out, err, options.quiet, false, 0, 0, buffer.get(), kHostRead, {}};
  ctx.pieces.threads = PieceThreads();
  ctx.outIsTerminal = outIsTerminal;
  ctx.errIsTerminal = errIsTerminal;
  struct stat outStat {};
  if (::fstat(outFd, &outStat) == 0 && S_ISREG(outStat.st_mode)) {
    ctx.outIsFile = true;
    ctx.outDevice = outStat.st_dev;
    ctx.outInode = outStat.st_ino;
  }

  int status = kBatchClean;
  for (const std::string& name : options.files) {
    const FileVerdict v = CheckNamedFile(name, ctx);
    if (v == FileVerdict::kFailed) {
      status = kBatchTrouble;
    } else if (v == FileVerdict::kProblems) {
      status = std::max(status, kBatchProblems);
    }
    // A reader at a terminal sees each file's report when it is done.
    if (outIsTerminal) out.Flush();
    if (out.Error() != 0) return writeError();
  }
  out.Flush();
  if (out.Error() != 0) return writeError();
  return status;
}

} // namespace vant

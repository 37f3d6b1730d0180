#include "batch/file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "batch/fd_disk.h"
#include "checker/file_table.h"
#include "console/failure.h"
#include "console/strings.h"
#include "platform/machine.h"

namespace vant {

namespace {

constexpr std::int16_t kFileNumber = 1;
// The commas of a good line.
constexpr int kGoodCommas = 2;
void AppendNumber(std::string& s, std::int64_t n) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, n);
  s.append(digits, r.ptr);
}

// "1 comma", "3 commas".
void AppendCounted(std::string& s, std::int64_t n, std::string_view one, std::string_view many) {
  AppendNumber(s, n);
  s.push_back(' ');
  s.append(n == 1 ? one : many);
}

void ReportError(FileCheckContext& ctx, std::string_view name, std::string_view reason) {
  // What stands on standard output so far comes first on a terminal shared by both.
  ctx.out.Flush();
  std::string line = "vantorellis: ";
  line.append(name);
  line.append(": ");
  line.append(reason);
  line.push_back('\n');
  ctx.err.Append(line);
  ctx.err.Flush();
}

// The scan of an open descriptor: the lines, the problem lines as they come, and the end.
FileVerdict Scan(std::string_view name, int fd, bool closeFd, FileCheckContext& ctx) {
  FdDisk disk(fd, closeFd, ctx.buffer, ctx.bufferSize);
  // The interactive program's string space, so that the same line is too long at the same
  // length: a line of kMaxStringLength characters fails before the space could run out.
  StringSpace strings(kStringSpace);
  Str line(strings);
  FileTable files(disk);

  std::int64_t lines = 0;
  std::int64_t problems = 0;
  std::string text;
  FileTable::LineCount unusual[512];
  try {
    files.BindOpenHandle(FdDisk::kHandle, kFileNumber);
    while (true) {
      const FileTable::LineRun run =
          files.NextLineCounts(kFileNumber, line, kGoodCommas, unusual, 512);
      if (run.lines == 0) break;
      problems += run.unusual;
      if (!ctx.quiet) {
        // Every report line begins "FILE:", which stays in place from one line to the next.
        text.assign(name);
        text.push_back(':');
        const std::size_t prefix = text.size();
        for (int k = 0; k < run.unusual; ++k) {
          const int commas = unusual[k].count;
          text.resize(prefix);
          AppendNumber(text, lines + unusual[k].line + 1);
          text.append(": ");
          AppendCounted(text, commas, "comma", "commas");
          text.append(commas > kGoodCommas ? ": remove " : ": add ");
          AppendNumber(text, commas > kGoodCommas ? commas - kGoodCommas : kGoodCommas - commas);
          text.push_back('\n');
          ctx.out.Append(text);
        }
      }
      lines += run.lines;
    }
  } catch (const RuntimeError& e) {
    if (e.error == err::kIllegalFunctionCall) {
      // The line after the last one counted is the one that grew too long.
      if (!ctx.quiet) {
        text.clear();
        text.append(name);
        text.push_back(':');
        AppendNumber(text, lines + 1);
        text.append(": line too long\n");
        ctx.out.Append(text);
      }
    } else {
      int cause = disk.ReadError();
      if (cause == 0) cause = e.error == err::kOutOfMemory ? ENOMEM : EIO;
      ReportError(ctx, name, std::strerror(cause));
    }
    return FileVerdict::kFailed;
  }
  if (!ctx.quiet) {
    text.clear();
    text.append(name);
    text.append(": ");
    AppendCounted(text, lines, "line", "lines");
    if (problems == 0) {
      text.append(", OK\n");
    } else {
      text.append(", ");
      AppendCounted(text, problems, "problem line", "problem lines");
      text.push_back('\n');
    }
    ctx.out.Append(text);
  }
  return problems == 0 ? FileVerdict::kClean : FileVerdict::kProblems;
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
  return Scan(name, fd, !isStdin, ctx);
}

} // namespace vant

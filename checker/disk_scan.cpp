#include "checker/disk_scan.h"

#include <cerrno>

#include "checker/file_table.h"
#include "console/failure.h"
#include "console/strings.h"
#include "platform/machine.h"

namespace vant {

namespace {

constexpr std::int16_t kFileNumber = 1;
// The commas of a good line.
constexpr int kGoodCommas = 2;
// Problem lines taken from the scan at a time.
constexpr int kListed = 512;

} // namespace

ScanEnd ScanDisk(PieceDisk& disk, ProblemSink& sink, std::int64_t firstLine,
                 std::string* lastLine) {
  // The interactive program's string space, so that the same line is too long at the same
  // length: a line of kMaxStringLength characters fails before the space could run out.
  StringSpace strings(kStringSpace);
  Str line(strings);
  FileTable files(disk);
  ScanEnd end;
  FileTable::LineCount unusual[kListed];
  try {
    files.BindOpenHandle(PieceDisk::kHandle, kFileNumber);
    while (true) {
      const FileTable::LineRun run =
          files.NextLineCounts(kFileNumber, line, kGoodCommas, unusual, kListed);
      if (run.lines == 0) {
        if (lastLine != nullptr) {
          files.TakeLastLine(kFileNumber, line);
          lastLine->assign(line.View());
        }
        return end;
      }
      end.problems += run.unusual;
      for (int k = 0; k < run.unusual; ++k) {
        if (!sink.Problem(firstLine + end.lines + unusual[k].line, unusual[k].count)) {
          end.how = ScanEnd::How::kStopped;
          return end;
        }
      }
      end.lines += run.lines;
    }
  } catch (const RuntimeError& e) {
    if (e.error == err::kIllegalFunctionCall) {
      end.how = ScanEnd::How::kTooLong;
    } else {
      end.how = ScanEnd::How::kFailed;
      end.cause = disk.ReadError();
      if (end.cause == 0) end.cause = e.error == err::kOutOfMemory ? ENOMEM : EIO;
    }
  }
  return end;
}

} // namespace vant

// The check's loop over the counted scan (NextLineCounts with usual count 2) on a catalogue in a
// host directory, with or without pieces: every line's count, the last line, the failure.
#pragma once

#include <string>
#include <vector>

#include "checker/file_table.h"
#include "console/program_end.h"
#include "platform/posix/posix_disk.h"
#include "tests/seams.h"

namespace vant {

struct FedScan {
  std::vector<int> counts; // of every line
  std::string last;        // TakeLastLine
  int error = 0;
  bool inLine = false;    // the failure names ReadLine
  bool wellFormed = true; // every run listed its lines in order, inside it, each unusual
  bool operator==(const FedScan&) const = default;
};

// CAT.TXT of dir, read as the check reads it, through runs of at most max listed lines.
inline FedScan ScanCatalogue(const std::string& dir, const PieceSettings& pieces, int max = 512,
                             std::size_t space = 1 << 20) {
  static const Site kAtEndSite = Site::current();
  static const Site kReadLineSite = Site::current();
  const FileTable::ReadSites sites{kAtEndSite, kReadLineSite};
  PosixDisk disk(dir, dir);
  ConsoleCriticalHandler handler;
  disk.SetCriticalHandler(&handler);
  StringSpace strings(space);
  Str line(strings);
  FedScan out;
  {
    FileTable files(disk);
    FileTableForTest::UsePieces(files, pieces);
    std::vector<FileTable::LineCount> unusual(static_cast<std::size_t>(max));
    try {
      files.OpenForReading("cat.txt", 1);
      while (true) {
        const FileTable::LineRun run = files.NextLineCounts(1, line, 2, unusual.data(), max, sites);
        if (run.lines == 0) break;
        const std::size_t first = out.counts.size();
        out.counts.insert(out.counts.end(), static_cast<std::size_t>(run.lines), 2);
        int before = -1;
        for (int k = 0; k < run.unusual; ++k) {
          const FileTable::LineCount& u = unusual[static_cast<std::size_t>(k)];
          if (u.line <= before || u.line >= run.lines || u.count == 2) out.wellFormed = false;
          before = u.line;
          if (u.line >= 0 && u.line < run.lines) {
            out.counts[first + static_cast<std::size_t>(u.line)] = u.count;
          }
        }
      }
      files.TakeLastLine(1, line);
      out.last = std::string(line.View());
    } catch (const RuntimeError& e) {
      out.error = e.error;
      out.inLine = e.site.line() == kReadLineSite.line();
    }
  }
  disk.SetCriticalHandler(nullptr);
  return out;
}

} // namespace vant

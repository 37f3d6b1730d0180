// The batch form's report in one of its formats: one small writer per format behind this one
// interface, each told the same things in the same order (a file's problem lines as they come,
// how the file ended, its notes; the run's end), so that a new format is a new writer and
// nothing else. The files' problem lines reach a writer through the file's sink (FileReport).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "batch/file_notes.h"
#include "batch/output.h"
#include "checker/reading/line_runs.h"

namespace vant {

// The formats of the report.
enum class ReportFormat : std::uint8_t {
  kGnu,    // FILE:LINE: MESSAGE lines, as compilers and grep write them (the default)
  kJson,   // JSON Lines: an object per problem line, note and file
  kSarif,  // one SARIF 2.1.0 log
  kGithub, // GitHub Actions workflow commands
};

// How a file's check ended.
struct FileOutcome {
  enum class How : std::uint8_t {
    kChecked, // to the end of its data: clean, or with problem lines
    kCapped,  // stopped after its cap of problem lines (--max-count)
    kTooLong, // at a line too long
    kError,   // it could not be opened or read
  };
  How how = How::kChecked;
  std::int64_t lines = 0;    // lines read (before the one too long, for kTooLong)
  std::int64_t problems = 0; // problem lines among them
  std::int64_t cap = 0;      // kCapped: the cap
  int error = 0;             // kError: the errno, 0 where the failure has none
  std::string reason;        // kError: the failure in words ("No such file or directory")
};

// What every file of the run came to, for the line of totals.
struct RunTotals {
  std::int64_t files = 0;    // files reported
  std::int64_t lines = 0;    // their lines
  std::int64_t problems = 0; // their problem lines
};

// Where a writer's text goes, and how it may be shown.
struct ReportStreams {
  FdOutput& out;              // the report
  FdOutput& err;              // the errors and notes of the GNU form
  bool outIsTerminal = false; // names on out are shown as NameForTerminal shows them
  bool errIsTerminal = false; // likewise on err
  bool colorOut = false;      // out is coloured (the GNU form only)
  bool colorErr = false;      // err is coloured (the GNU form only)
};

class ReportWriter {
 public:
  virtual ~ReportWriter() = default;

  // The report of the file given as name begins.
  virtual void BeginFile(std::string_view name) = 0;
  // Problem lines of the file: listed[k] is line first + listed[k].line + 1 (numbered from 1),
  // with its count of commas. False once the report cannot be written.
  virtual bool Problems(std::int64_t first, const LineCount* listed, int count) = 0;
  // How the file ended.
  virtual void EndFile(const FileOutcome& outcome) = 0;
  // A note on the file, after its end.
  virtual void Note(const FileNote& note) = 0;
  // The run ends: the line of totals where it is asked for (count), and the format's close.
  virtual void EndRun(const RunTotals& totals, bool count) = 0;
};

// The writer of a format. quiet: nothing on the report's stream (the GNU form still says its
// errors on err; the others write nothing at all). count: for each file only its summary.
std::unique_ptr<ReportWriter> MakeReportWriter(ReportFormat format, const ReportStreams& streams,
                                               bool quiet, bool count);

} // namespace vant

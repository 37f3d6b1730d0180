// The batch form's report of one file in the GNU form: a line per problem line, then a line of
// totals; or where its check stopped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "batch/file_scan.h"
#include "batch/output.h"

namespace vant {

class FileReport final : public ProblemSink {
 public:
  // name: as it is to be shown on out. quiet: nothing is written.
  FileReport(std::string_view name, FdOutput& out, bool quiet);

  // "FILE:LINE: 3 commas: remove 1" for each listed line. False once the output has failed,
  // which stops the scan.
  bool Problems(std::int64_t firstLine, const LineCount* listed, int count) override;
  // "FILE:LINE: line too long (32767 characters or more)".
  void TooLong(std::int64_t line);
  // "FILE: 5 lines, 3 problem lines", or "FILE: 3 lines, OK".
  void Totals(std::int64_t lines, std::int64_t problems);

 private:
  // One problem line's report, at place `line` (0 for the first).
  void Problem(std::int64_t line, int commas);

  FdOutput& out_;      // where the lines go
  bool quiet_;         // nothing is written
  std::string text_;   // the line being made, its "FILE:" prefix kept from line to line
  std::size_t prefix_; // the length of "FILE:"
};

} // namespace vant

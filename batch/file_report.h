// The batch form's report of one file in the GNU form: a line per problem line, then a line of
// totals; or where its check stopped.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "batch/output.h"
#include "checker/reading/line_sink.h"

namespace vant {

class FileReport final : public LineSink {
 public:
  // name: as it is to be shown on out. quiet: nothing is written.
  FileReport(std::string_view name, FdOutput& out, bool quiet);

  // "FILE:LINE: 3 commas: remove 1" for each listed line of the run. False once the output has
  // failed, which stops the reading.
  bool Lines(std::int64_t first, const LineRun& run, const LineCount* listed) override;
  // "FILE:LINE: line too long (32767 characters or more)".
  void TooLong(std::int64_t line);
  // "FILE: 5 lines, 3 problem lines", or "FILE: 3 lines, OK".
  void Totals(std::int64_t lines, std::int64_t problems);

 private:
  // The decimal digits of the line number being reported: most problem lines follow the one
  // before closely, and counting the digits on is cheaper than making them afresh.
  class LineDigits {
   public:
    void Set(std::int64_t n);
    void Advance(std::int64_t by);
    std::string_view View() const {
      return std::string_view(digits_ + from_, sizeof digits_ - from_);
    }
    std::int64_t Value() const { return value_; }

   private:
    char digits_[24] = {};    // right-aligned
    std::size_t from_ = 24;   // where they begin
    std::int64_t value_ = -1; // what they show
  };
  // What follows a count of commas in its report line: ": 3 commas: remove 1" and the line end.
  std::string_view After(int commas);

  FdOutput& out_;      // where the lines go
  bool quiet_;         // nothing is written
  std::string text_;   // the line being made, its "FILE:" prefix kept from line to line
  std::size_t prefix_; // the length of "FILE:"
  LineDigits digits_;  // the number of the line reported last
  // Of the counts that lines mostly hold, the rest of their report lines, made once each.
  std::array<std::string, 64> after_{};
  std::string scratch_; // the rest of a line for any other count
};

} // namespace vant

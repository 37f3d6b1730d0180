// Report lines of one shape written fast, as every format writes its problem lines: a text fixed
// for the file, the line's number, and a text made once for each count of commas. A line is made
// where it is written from, its number counted on from the line before, so that a report of a
// million problem lines costs little more than its bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "batch/output.h"
#include "checker/reading/line_runs.h"

namespace vant {

class ProblemLines {
 public:
  // suffix(text, commas) appends what follows the number in the line of a count of commas, its
  // line end included; asked once for each count (the most common ones kept).
  using Suffix = std::function<void(std::string& text, int commas)>;

  ProblemLines(FdOutput& out, Suffix suffix);

  // The text before the number, for the lines of one file.
  void SetPrefix(std::string prefix) { prefix_ = std::move(prefix); }
  // Writes the lines of listed: listed[k] is line first + listed[k].line + 1. firstPrefix, where
  // it is given, stands before the first of them instead of the prefix (a separator that the
  // first line of a list goes without). False once out has failed.
  bool Write(std::int64_t first, const LineCount* listed, int count,
             std::string_view firstPrefix = {}, bool useFirstPrefix = false);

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
  // The text after the number for a count of commas.
  std::string_view After(int commas);
  // One line, made in place.
  void WriteLine(std::string_view prefix, std::string_view after);

  FdOutput& out_;
  Suffix suffix_;
  std::string prefix_;
  LineDigits digits_; // the number of the line written last
  // Of the counts that lines mostly hold, the rest of their lines, made once each.
  std::array<std::string, 64> after_{};
  std::string scratch_; // the rest of a line for any other count
};

} // namespace vant

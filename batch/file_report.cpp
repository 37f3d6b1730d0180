#include "batch/file_report.h"

#include <charconv>

#include "console/strings.h"

namespace vant {

namespace {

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

} // namespace

FileReport::FileReport(std::string_view name, FdOutput& out, bool quiet)
    : out_(out), quiet_(quiet), text_(name), prefix_(name.size() + 1) {
  text_.push_back(':');
}

bool FileReport::Problems(std::int64_t firstLine, const LineCount* listed, int count) {
  if (quiet_) return true;
  for (int k = 0; k < count; ++k) Problem(firstLine + listed[k].line, listed[k].count);
  // Once the output fails, nothing more of the check can be seen.
  return out_.Error() == 0;
}

void FileReport::Problem(std::int64_t line, int commas) {
  text_.resize(prefix_);
  AppendNumber(text_, line + 1);
  text_.append(": ");
  AppendCounted(text_, commas, "comma", "commas");
  text_.append(commas > kGoodCommas ? ": remove " : ": add ");
  AppendNumber(text_, commas > kGoodCommas ? commas - kGoodCommas : kGoodCommas - commas);
  text_.push_back('\n');
  out_.Append(text_);
}

void FileReport::TooLong(std::int64_t line) {
  if (quiet_) return;
  text_.resize(prefix_);
  AppendNumber(text_, line + 1);
  // The length is ReadLine's: a line as long as the longest string, or longer.
  text_.append(": line too long (");
  AppendNumber(text_, static_cast<std::int64_t>(kMaxStringLength));
  text_.append(" characters or more)\n");
  out_.Append(text_);
}

void FileReport::Totals(std::int64_t lines, std::int64_t problems) {
  if (quiet_) return;
  text_.resize(prefix_);
  text_.push_back(' ');
  AppendCounted(text_, lines, "line", "lines");
  if (problems == 0) {
    text_.append(", OK\n");
  } else {
    text_.append(", ");
    AppendCounted(text_, problems, "problem line", "problem lines");
    text_.push_back('\n');
  }
  out_.Append(text_);
}

} // namespace vant

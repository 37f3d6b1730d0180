#include "batch/file_report.h"

#include <charconv>
#include <cstring>

#include "batch/counted_words.h"
#include "platform/string_limits.h"

namespace vant {

FileReport::FileReport(std::string_view name, FdOutput& out, bool quiet)
    : out_(out), quiet_(quiet), text_(name), prefix_(name.size() + 1) {
  text_.push_back(':');
}

void FileReport::LineDigits::Set(std::int64_t n) {
  char text[24];
  const auto r = std::to_chars(text, text + sizeof text, n);
  const auto length = static_cast<std::size_t>(r.ptr - text);
  from_ = sizeof digits_ - length;
  std::memcpy(digits_ + from_, text, length);
  value_ = n;
}

void FileReport::LineDigits::Advance(std::int64_t by) {
  if (by < 1 || by > 9 || value_ < 0) {
    Set(value_ + by);
    return;
  }
  value_ += by;
  // Added to the last digit, the carry going left as far as it goes.
  std::size_t k = sizeof digits_ - 1;
  digits_[k] = static_cast<char>(digits_[k] + by);
  while (digits_[k] > '9') {
    digits_[k] = static_cast<char>(digits_[k] - 10);
    if (k == from_) {
      digits_[--from_] = '1';
      return;
    }
    --k;
    ++digits_[k];
  }
}

std::string_view FileReport::After(int commas) {
  const bool cached = commas >= 0 && static_cast<std::size_t>(commas) < after_.size();
  std::string& text = cached ? after_[static_cast<std::size_t>(commas)] : scratch_;
  if (!cached || text.empty()) {
    text.clear();
    text.append(": ");
    AppendCounted(text, commas, "comma", "commas");
    text.append(commas > kGoodCommas ? ": remove " : ": add ");
    AppendNumber(text, commas > kGoodCommas ? commas - kGoodCommas : kGoodCommas - commas);
    text.push_back('\n');
  }
  return text;
}

namespace {

// Copies n bytes, n at most 32, as two copies of a fixed size that overlap where n is not that
// size: a report line's parts are short, and a copy of a size known to the compiler costs a
// store or two where one of any size costs a call.
[[gnu::always_inline]] inline void CopyShort(char* to, const char* from, std::size_t n) {
  if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}
[[gnu::always_inline]] inline void Copy(char* to, std::string_view from) {
  if (from.size() <= 32) {
    CopyShort(to, from.data(), from.size());
  } else {
    std::memcpy(to, from.data(), from.size());
  }
}

} // namespace

bool FileReport::Lines(std::int64_t first, const LineRun& run, const LineCount* listed) {
  if (quiet_) return true;
  const std::int64_t firstLine = first;
  const int count = run.unusual;
  const std::string_view prefix(text_.data(), prefix_);
  for (int k = 0; k < count; ++k) {
    // "FILE:", the line's number, and the rest: made where they are written from.
    const std::int64_t number = firstLine + listed[k].line + 1;
    if (digits_.Value() < 0) {
      digits_.Set(number);
    } else {
      digits_.Advance(number - digits_.Value());
    }
    const std::string_view digits = digits_.View();
    const int commas = listed[k].count;
    const std::string_view after = commas >= 0 &&
                                           static_cast<std::size_t>(commas) < after_.size() &&
                                           !after_[static_cast<std::size_t>(commas)].empty()
                                       ? std::string_view(after_[static_cast<std::size_t>(commas)])
                                       : After(commas);
    const std::size_t length = prefix.size() + digits.size() + after.size();
    if (length > FdOutput::kPiece) {
      // A name of more than a piece's bytes: written in parts.
      out_.Append(prefix);
      out_.Append(digits);
      out_.Append(after);
      continue;
    }
    char* at = out_.Room(length);
    Copy(at, prefix);
    Copy(at + prefix.size(), digits);
    Copy(at + prefix.size() + digits.size(), after);
    out_.Took(length);
  }
  // Once the output fails, nothing more of the check can be seen.
  return out_.Error() == 0;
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

#include "batch/problem_lines.h"

#include <charconv>
#include <cstring>

namespace vant {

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

ProblemLines::ProblemLines(FdOutput& out, Suffix suffix) : out_(out), suffix_(std::move(suffix)) {}

void ProblemLines::LineDigits::Set(std::int64_t n) {
  char text[24];
  const auto r = std::to_chars(text, text + sizeof text, n);
  const auto length = static_cast<std::size_t>(r.ptr - text);
  from_ = sizeof digits_ - length;
  std::memcpy(digits_ + from_, text, length);
  value_ = n;
}

void ProblemLines::LineDigits::Advance(std::int64_t by) {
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

std::string_view ProblemLines::After(int commas) {
  const bool cached = commas >= 0 && static_cast<std::size_t>(commas) < after_.size();
  std::string& text = cached ? after_[static_cast<std::size_t>(commas)] : scratch_;
  if (!cached || text.empty()) {
    text.clear();
    suffix_(text, commas);
  }
  return text;
}

void ProblemLines::WriteLine(std::string_view prefix, std::string_view after) {
  const std::string_view digits = digits_.View();
  const std::size_t length = prefix.size() + digits.size() + after.size();
  if (length > FdOutput::kPiece) {
    // A name of more than a piece's bytes: written in parts.
    out_.Append(prefix);
    out_.Append(digits);
    out_.Append(after);
    return;
  }
  char* at = out_.Room(length);
  Copy(at, prefix);
  Copy(at + prefix.size(), digits);
  Copy(at + prefix.size() + digits.size(), after);
  out_.Took(length);
}

bool ProblemLines::Write(std::int64_t first, const LineCount* listed, int count,
                         std::string_view firstPrefix, bool useFirstPrefix) {
  for (int k = 0; k < count; ++k) {
    const std::int64_t number = first + listed[k].line + 1;
    if (digits_.Value() < 0) {
      digits_.Set(number);
    } else {
      digits_.Advance(number - digits_.Value());
    }
    const int commas = listed[k].count;
    const std::string_view after = commas >= 0 &&
                                           static_cast<std::size_t>(commas) < after_.size() &&
                                           !after_[static_cast<std::size_t>(commas)].empty()
                                       ? std::string_view(after_[static_cast<std::size_t>(commas)])
                                       : After(commas);
    WriteLine(k == 0 && useFirstPrefix ? firstPrefix : std::string_view(prefix_), after);
  }
  // Once the output fails, nothing more of the check can be seen.
  return out_.Error() == 0;
}

} // namespace vant

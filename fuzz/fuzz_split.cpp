// The splitting of an answer into values, against a reference written as a small state machine.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/line_entry.h"

namespace {

// false: "Redo from start".
bool Reference(const std::string& line, std::size_t count, std::vector<std::string>& out) {
  out.clear();
  enum { kLead, kQuoted, kAfterQuote, kPlain } state = kLead;
  std::string value;
  std::size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  while (true) {
    const bool end = i >= line.size();
    const char c = end ? '\0' : line[i];
    switch (state) {
      case kLead:
        if (!end && space(c)) {
          ++i;
        } else if (!end && c == '"') {
          state = kQuoted;
          ++i;
        } else {
          // Nothing is consumed, so kPlain sees the same byte. The end of the line also passes
          // here, which makes an empty line one empty value.
          state = kPlain;
        }
        continue;
      case kQuoted:
        if (end) {
          // A missing closing quote is accepted: the end of the line closes the value.
          state = kAfterQuote;
        } else if (c == '"') {
          state = kAfterQuote;
          ++i;
        } else {
          value.push_back(c);
          ++i;
        }
        continue;
      case kAfterQuote:
        if (!end && space(c)) {
          ++i;
          continue;
        }
        break;
      // A quote inside plain text is an ordinary byte. Trailing spaces are dropped, but not tabs;
      // quoted values keep theirs.
      case kPlain:
        if (!end && c != ',') {
          value.push_back(c);
          ++i;
          continue;
        }
        while (!value.empty() && value.back() == ' ') value.pop_back();
        break;
    }
    // The value ends here, at a comma or the end.
    out.push_back(value);
    value.clear();
    // The last value wanted must end the line: "1,2" with count 1 stops at the comma and is
    // refused.
    if (out.size() == count) return end;
    if (end || c != ',') return false;
    // After a comma another value always follows, even an empty one: "1," with count 2 gives "1"
    // and "".
    ++i;
    state = kLead;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t count = 1 + data[0] % 3;
  std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> got;
  std::vector<std::string> want;
  const bool a = vant::SplitAnswer(line, count, got);
  const bool b = Reference(line, count, want);
  if (a != b) std::abort();
  // Values are compared only for accepted lines, since a refusal leaves a partial list in want.
  if (a && got != want) std::abort();
  return 0;
}

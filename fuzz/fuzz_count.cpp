// CountOccurrences against a naive reference of its steps.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/count.h"

namespace {

// Counts from left to right without overlap, ignoring the case of a to z; a '?' in the pattern
// matches any byte. "aa" is found once in "aaa", since the search resumes after the match.
int Reference(const std::string& text, const std::string& pattern) {
  if (text.empty() || pattern.empty()) return 0;
  auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
  int count = 0;
  std::size_t start = 0;
  // start never passes the end of text, because a match is stepped over only where it fitted, so
  // the unsigned subtraction cannot wrap.
  while (pattern.size() <= text.size() - start) {
    bool all = true;
    for (std::size_t j = 0; j < pattern.size(); ++j) {
      const auto p = static_cast<unsigned char>(pattern[j]);
      if (p == '?') continue;
      if (fold(p) != fold(static_cast<unsigned char>(text[start + j]))) {
        all = false;
        break;
      }
    }
    if (all) {
      ++count;
      start += pattern.size();
    } else {
      ++start;
    }
  }
  return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The pattern takes 0 to 5 bytes, cut to what is left.
  const std::size_t plen = std::min<std::size_t>(data[0] % 6, size - 1);
  const std::string pattern(reinterpret_cast<const char*>(data + 1), plen);
  const std::string text(reinterpret_cast<const char*>(data + 1 + plen), size - 1 - plen);
  if (text.size() > 32767) return 0;
  if (vant::CountOccurrences(text, pattern) != Reference(text, pattern)) std::abort();
  return 0;
}

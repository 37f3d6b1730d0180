// Numbers and counted words in the batch form's texts, as the GNU tools write them: "1 line",
// "3 lines".
#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

namespace vant {

template <std::integral Number>
void AppendNumber(std::string& s, Number n) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, n);
  s.append(digits, r.ptr);
}

// n, then one after a count of 1 and many after any other.
template <std::integral Number>
void AppendCounted(std::string& s, Number n, std::string_view one, std::string_view many) {
  AppendNumber(s, n);
  s.push_back(' ');
  s.append(n == 1 ? one : many);
}

} // namespace vant

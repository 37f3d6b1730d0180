// Large catalogues for the real binary: lines of random length with now and then a comma too
// many, a lone LF, a NUL, a LF CR pair or a bare CR end.
#pragma once

#include <cstddef>
#include <functional>
#include <random>
#include <string>

namespace vant {

// One line: with mostlyGood, every line holds its two commas but for the odd ones.
inline std::string MixedLine(std::mt19937& rng, bool mostlyGood) {
  const auto pick = rng() % 1000;
  std::string line = "abcdefghij,klmnopqrst,uvwxyz";
  line.resize(mostlyGood ? 22 + rng() % 7 : rng() % 29);
  if (pick < 20) line += ",";
  if (pick >= 20 && pick < 30) line += "\n,";
  if (pick >= 30 && pick < 35) line += std::string("\0", 1);
  if (pick >= 35 && pick < 38) line += "\n\r";
  line += pick % 7 == 0 ? "\r" : "\r\n";
  return line;
}

// At least `size` bytes of such lines; before each line, `before` may add bytes of its own.
inline std::string MixedLines(std::mt19937& rng, std::size_t size, bool mostlyGood,
                              const std::function<void(std::string&)>& before = {}) {
  std::string bytes;
  while (bytes.size() < size) {
    if (before) before(bytes);
    bytes += MixedLine(rng, mostlyGood);
  }
  return bytes;
}

} // namespace vant

/*
 * Lays names and patterns out in 11 fixed positions, 8 for the base and 3 for the extension,
 * padded with blanks, so that matching compares position by position.
 */
#include "platform/find_pattern.h"

#include "platform/dos_name.h"

namespace vant {

std::string FcbPattern(std::string_view part) {
  std::string fcb(11, ' ');
  const std::string folded = FoldLetters(part);
  std::size_t i = 0;
  auto fill = [&](std::size_t start, std::size_t width, char stop) {
    std::size_t k = 0;
    while (i < folded.size() && folded[i] != stop && k < width) {
      if (folded[i] == '*') {
        while (k < width) fcb[start + k++] = '?';
        // i stays on the star, and the skip below passes over the rest: "a*b.c" gives A, seven
        // "?", C and two blanks.
        break;
      }
      fcb[start + k++] = folded[i++];
    }
    // Skip what does not fit the field, up to the separator.
    while (i < folded.size() && folded[i] != stop) ++i;
  };
  fill(0, 8, '.');
  if (i < folded.size() && folded[i] == '.') {
    ++i;
    fill(8, 3, '\0');
  }
  return fcb;
}

bool FcbMatches(std::string_view pattern11, std::string_view name) {
  const std::string fcb = FcbPattern(name);
  for (std::size_t k = 0; k < 11; ++k) {
    // "A*" leaves the extension blank, so it matches AB but not AB.C.
    if (pattern11[k] != '?' && pattern11[k] != fcb[k]) return false;
  }
  return true;
}

} // namespace vant

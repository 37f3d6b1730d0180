// The rules of names in the DOS world, in one place for every layer: which bytes are letters
// that fold to capitals, which bytes separate the parts of a path, which bytes no name may hold,
// and what makes a valid 8.3 name. Names are code-page-437 bytes.
#pragma once

#include <string>
#include <string_view>

namespace vant {

// Exactly the bytes a to z become capitals; every other byte, 80h to FFh included, stays.
constexpr char FoldLetter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}
std::string FoldLetters(std::string_view text);

// "\" and "/" both separate the parts of a path.
constexpr bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}

// The bytes that no part of a name may hold: those below 20h, the wildcards "*" and "?", and
// the double quote, "+", ",", ":", ";", "<", "=", ">", "[", "]" and the vertical bar. (A ":"
// may still stand after a drive letter, which is not part of a name.)
bool IsRefusedInName(unsigned char c);

// Whether one part is a valid 8.3 name, in either case: a base of 1 to 8 bytes, then optionally
// a dot and an extension of 1 to 3 bytes, with no refused byte, no blank, no 7Fh and no path
// separator. "." and ".." are not names.
bool IsValid83Name(std::string_view part);

} // namespace vant

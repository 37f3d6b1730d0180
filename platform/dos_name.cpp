/*
 * Folds DOS names to capitals and checks them: a part is cut at its first dot, the lengths of base
 * and extension are tested, and then each byte is held against the refused ones.
 */
#include "platform/dos_name.h"

namespace vant {

std::string FoldLetters(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldLetter(c);
  return out;
}

bool IsRefusedInName(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '*':
    case '?':
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

bool IsValid83Name(std::string_view part) {
  const std::size_t dot = part.find('.');
  const std::string_view base = part.substr(0, dot);
  // This also turns away "." and "..", whose first dot leaves an empty base.
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos) {
    const std::string_view ext = part.substr(dot + 1);
    if (ext.empty() || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
  }
  for (char c : part) {
    // The checks above leave at most one dot, the separator itself.
    if (c == '.') continue;
    const auto b = static_cast<unsigned char>(c);
    if (IsRefusedInName(b) || b == ' ' || b == 0x7F || IsPathSeparator(c)) return false;
  }
  return true;
}

} // namespace vant

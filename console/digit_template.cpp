/*
 * Recognises one field by reading left to right from pos, string fields first, then the optional
 * numeric parts in their fixed order. Nothing is kept between calls. Signs, points and carets are
 * looked at together with what follows them where they need it, so an incomplete group is left as
 * literal text.
 */
#include "console/digit_template.h"

namespace vant {

namespace {

bool IsDigitRunChar(char c) {
  return c == '#';
}

} // namespace

std::optional<TemplateField> FieldAt(std::string_view t, std::size_t pos) {
  const std::size_t n = t.size();
  // Reads past the end give NUL, which matches no field character, so the lookahead below needs no
  // bounds checks.
  auto at = [&](std::size_t i) { return i < n ? t[i] : '\0'; };
  const char c = at(pos);
  TemplateField f;
  if (c == '!') {
    f.numeric = false;
    f.length = 1;
    f.stringWidth = 1;
    return f;
  }
  if (c == '&') {
    f.numeric = false;
    f.length = 1;
    f.stringWidth = 0;
    return f;
  }
  if (c == '\\') {
    std::size_t i = pos + 1;
    while (at(i) == ' ') ++i;
    f.numeric = false;
    // Backslashes around two blanks give a length of 4.
    if (at(i) == '\\') {
      f.length = i - pos + 1;
    } else {
      f.length = 1; // an unclosed backslash stands for a field of one character
    }
    f.stringWidth = static_cast<int>(f.length);
    return f;
  }
  // Numeric fields: [+] [** | $$ | **$] #... [,] [. #...] [^^^^] [- | +]
  std::size_t i = pos;
  if (c == '+') {
    const char d = at(i + 1);
    const bool begins = d == '#' || (d == '.' && at(i + 2) == '#') ||
                        (d == '$' && at(i + 2) == '$') || (d == '*' && at(i + 2) == '*');
    if (!begins) return std::nullopt;
    f.number.leadingPlus = true;
    ++i;
  }
  bool started = false;
  if (at(i) == '*' && at(i + 1) == '*') {
    f.number.stars = true;
    f.number.digits += 2;
    i += 2;
    started = true;
    if (at(i) == '$') {
      f.number.dollar = true;
      ++i;
    }
  } else if (at(i) == '$' && at(i + 1) == '$') {
    f.number.dollar = true;
    // One of the two places is for the dollar sign, so only one counts as a digit.
    f.number.digits += 1;
    i += 2;
    started = true;
  }
  // A comma takes a digit place too: ##,### gives 6 digits.
  while (IsDigitRunChar(at(i)) || (started && at(i) == ',' && f.number.decimals < 0)) {
    if (at(i) == ',') {
      f.number.commas = true;
      ++f.number.digits;
    } else {
      ++f.number.digits;
    }
    started = true;
    ++i;
  }
  if (at(i) == '.' && (started || at(i + 1) == '#')) {
    f.number.decimals = 0;
    ++i;
    while (at(i) == '#') {
      ++f.number.decimals;
      ++i;
    }
    started = true;
  }
  if (!started) return std::nullopt;
  if (at(i) == '^' && at(i + 1) == '^' && at(i + 2) == '^' && at(i + 3) == '^') {
    f.number.exponent = true;
    i += 4;
  }
  // After a leading plus, a sign here is not part of the field: +##- ends after three characters.
  if (!f.number.leadingPlus && (at(i) == '-' || at(i) == '+')) {
    f.number.trailingSign = true;
    f.number.trailingPlus = at(i) == '+';
    ++i;
  }
  f.length = i - pos;
  f.number.width = static_cast<int>(f.length);
  return f;
}

} // namespace vant

// Rendering of integers: free format and digit-template fields, formatted by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vant {

// Room for the longest free-format text: sign, 19 digits, blank.
inline constexpr std::size_t kFreeFormatMax = 24;

// Free format: a blank or "-", the digits of the magnitude, one blank. Returns the length.
std::size_t FormatFree(std::int64_t n, char* out);

// The decimal digits of |n| into out, no sign; returns the length (1 for zero).
std::size_t FormatMagnitude(std::int64_t n, char* out);

// A numeric field of a digit template.
struct NumericField {
  int width = 0;             // characters the field takes in the template
  int digits = 0;            // positions before the decimal point
  int decimals = -1;         // positions after the point; -1 when there is no point
  bool commas = false;       // thousands separators
  bool leadingPlus = false;  // the sign goes in front, + for non-negative numbers
  bool trailingSign = false; // the sign goes after the number
  bool trailingPlus = false; // the trailing sign is + for non-negative numbers, else blank
  bool dollar = false;       // a dollar sign right before the digits
  bool stars = false;        // leading blanks become asterisks
  bool exponent = false;     // exponent form
};

// The text of n for the field: right-aligned in its width, or "%" and the whole text when it
// does not fit. For a plain run of "#" this is "-" (if negative) and the digits.
std::string FormatField(std::int64_t n, const NumericField& field);

} // namespace vant

/*
 * Checks number formatting as text: each case passes an integer through the free format or a
 * fixed-width field and compares the whole string, padding included.
 */
#include "console/numbers.h"

#include <gtest/gtest.h>

#include <string>

namespace vant {
namespace {

std::string Free(std::int64_t n) {
  char buf[kFreeFormatMax];
  // The return value bounds the string, so the buffer needs no terminating NUL.
  return std::string(buf, FormatFree(n, buf));
}

// Width and digits are both w, so a minus sign uses up a digit's place: with w = 2, -9 fits but
// -10 gives "%-10".
std::string Hashes(std::int64_t n, int w) {
  NumericField f;
  f.width = w;
  f.digits = w;
  return FormatField(n, f);
}

TEST(Numbers, FreeFormatAndTwoDigitField) {
  struct Case {
    std::int64_t n;
    const char* free;
    const char* field;
  };
  // INT64_MIN is here because its magnitude does not fit in a std::int64_t, so plain negation
  // would overflow.
  const Case cases[] = {
      {-2, "-2 ", "-2"},
      {0, " 0 ", " 0"},
      {5, " 5 ", " 5"},
      {99, " 99 ", "99"},
      {100, " 100 ", "%100"},
      {-10, "-10 ", "%-10"},
      {-9, "-9 ", "-9"},
      {10, " 10 ", "10"},
      {-1, "-1 ", "-1"},
      {-32768, "-32768 ", "%-32768"},
      {32767, " 32767 ", "%32767"},
      {40000, " 40000 ", "%40000"},
      {INT64_MIN, "-9223372036854775808 ", "%-9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.free, Free(c.n)) << c.n;
    EXPECT_EQ(c.field, Hashes(c.n, 2)) << c.n;
  }
}

TEST(Numbers, AOneDigitFieldShowsPercentWhenTheNumberDoesNotFit) {
  EXPECT_EQ("9", Hashes(9, 1));
  EXPECT_EQ("%10", Hashes(10, 1));
  EXPECT_EQ("%-2", Hashes(-2, 1));
}

TEST(Numbers, FieldsWithAPointCommasSignsOrStarsAreRightAligned) {
  // The width counts the point and decimals too: 3 + 1 + 2 = 6, and "5.00" gets two spaces.
  EXPECT_EQ("  5.00", FormatField(5, {.width = 6, .digits = 3, .decimals = 2}));
  EXPECT_EQ("   1,234", FormatField(1234, {.width = 8, .digits = 7, .commas = true}));
  EXPECT_EQ("  +7", FormatField(7, {.width = 4, .digits = 3, .leadingPlus = true}));
  EXPECT_EQ("  -7", FormatField(-7, {.width = 4, .digits = 3, .leadingPlus = true}));
  EXPECT_EQ(" 12-", FormatField(-12, {.width = 4, .digits = 3, .trailingSign = true}));
  EXPECT_EQ("***42", FormatField(42, {.width = 5, .digits = 5, .stars = true}));
}

} // namespace
} // namespace vant

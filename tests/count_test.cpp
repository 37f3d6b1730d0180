/*
 * Pins down how pattern matches and single bytes are counted in a text. A table of small cases
 * fixes the matching rules, two further tests cover a question mark in the text and a very long
 * text, and the last compares the byte counter with a plain loop. The tests share no state, so
 * each can run alone.
 */
#include "support/count.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scan.h"

namespace vant {
namespace {

struct CountCase {
  std::string text;
  std::string pattern;
  int expected;
};

// Matching resumes after the end of a match, so ",,," holds ",," once, but a failed try moves on
// by one character, so "aab" still holds "ab". The pairs "`" and "@", "[" and "{" differ by 0x20
// just as letter cases do, and must stay distinct. An empty pattern counts 0.
TEST(CountOccurrences, CountsNonOverlappingMatchesOfFoldedTextAndWildcards) {
  const CountCase cases[] = {
      {"ABC,DEF,GHI", ",", 2},
      {"x,,y,,z", ",,", 2},
      {",,,", ",,", 1},
      {",,,,", ",,", 2},
      {"banana", "ana", 1},
      {"Banana", "AN", 2},
      {"aab", "ab", 1},
      {"abc", "?", 3},
      {"hoT", "H?t", 1},
      {"x,y,z", "?,", 2},
      {"{", "[", 0},
      {"ab", "abc", 0},
      {"", ",", 0},
      {"abc", "", 0},
      {"", "", 0},
      {"abc", "abc", 1},
      {"abd", "abc", 0},
      {"abcde", "??", 2},
      {"a?c", "?", 3},
      {"a?c", "a?c", 1},
      {"abc", "a\?c", 1},
      {"`", "@", 0},
      {"@", "`", 0},
      {"[", "{", 0},
      {"\x84", "\x8E", 0}, // code page letters are never folded
      {"\x84\x84", "\x84", 2},
      {"a", "A", 1},
      {"Z", "z", 1},
      {"p,q LF r", ",", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, CountOccurrences(c.text, c.pattern))
        << "text \"" << c.text << "\" pattern \"" << c.pattern << "\"";
  }
}

TEST(CountOccurrences, QuestionMarkInTextMatchesOnlyAWildcard) {
  EXPECT_EQ(1, CountOccurrences("x?y", "?y"));
  EXPECT_EQ(0, CountOccurrences("x?y", "xx"));
  EXPECT_EQ(0, CountOccurrences("?", "a"));
}

// 32767 commas make 16383 pairs, and the odd one left over is not counted.
TEST(CountOccurrences, TheLongestTextOfCommasIsCountedExactly) {
  const std::string commas(32767, ',');
  EXPECT_EQ(32767, CountOccurrences(commas, ","));
  EXPECT_EQ(16383, CountOccurrences(commas, ",,"));
}

// Starts 0 to 8 cover each offset within an eight-byte word, and lengths in steps of 7 leave every
// remainder by 8.
TEST(CountByte, AgreesWithAPlainLoopAtEveryAlignmentAndLength) {
  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(i % 3 == 0 ? ',' : static_cast<char>(i & 0xFF));
  for (std::size_t start = 0; start < 9; ++start) {
    for (std::size_t len = 0; len + start <= text.size(); len += 7) {
      std::size_t expected = 0;
      for (std::size_t i = start; i < start + len; ++i) {
        if (text[i] == ',') ++expected;
      }
      ASSERT_EQ(expected,
                CountByteIn(reinterpret_cast<const std::uint8_t*>(text.data()) + start, len, ','))
          << start << " " << len;
    }
  }
  // Bytes next to the comma and with the top bit set must not be counted by the word trick.
  const std::string tricky("\x2b\x2d\xac\x2c\x00\xff\x2c\x2c", 8);
  // The commas are at positions 3, 6 and 7; 0xac is a comma with its top bit set.
  EXPECT_EQ(3u, CountByteIn(reinterpret_cast<const std::uint8_t*>(tricky.data()), 8, ','));
}

} // namespace
} // namespace vant

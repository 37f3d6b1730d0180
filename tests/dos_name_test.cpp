/*
 * Holds the byte-level rules for file names in three steps: how letters fold to upper case, which
 * bytes are refused or separate folders, and which whole names fit the 8.3 form. The first two are
 * compared with an expected value for each of the 256 byte values, the last with a table of names.
 */
#include "platform/dos_name.h"

#include <gtest/gtest.h>

#include <string>

namespace vant {
namespace {

TEST(DosName, OnlyAToZFold) {
  // The four signs sit right beside the letter ranges ('@' before 'A', '[' after 'Z', '`' before
  // 'a', '{' after 'z'), so a range wrong by one shows here.
  EXPECT_EQ("ABC.XYZ@[`{\x84\xE1", FoldLetters("abc.XyZ@[`{\x84\xE1"));
  for (int c = 0; c < 256; ++c) {
    const char b = static_cast<char>(c);
    const char expected = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : b;
    EXPECT_EQ(expected, FoldLetter(b)) << c;
  }
}

TEST(DosName, ControlBytesAndSomePunctuationAreRefusedAndBothSlashesSeparate) {
  const std::string refused = "*?\"+,:;<=>[]|";
  for (int c = 0; c < 256; ++c) {
    // Space, 0x7F and both slashes are not refused at this level, yet the 8.3 check below rejects
    // names that hold them.
    const bool expected = c < 0x20 || refused.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(expected, IsRefusedInName(static_cast<unsigned char>(c))) << c;
    EXPECT_EQ(c == '\\' || c == '/', IsPathSeparator(static_cast<char>(c))) << c;
  }
}

TEST(DosName, OnlyEightDotThreeNamesOfAllowedBytesAreValid) {
  struct Case {
    const char* name;
    bool valid;
  };
  // "ABCDEFGH.IJK" sits on both limits, eight and three; one more byte on either side fails. A dot
  // needs text before and after it.
  const Case cases[] = {
      {"DIR.CAT", true}, {"dir.cat", true},       {"A", true},           {"ABCDEFGH.IJK", true},
      {"X.Y", true},     {"\x84\x94.\xE1", true}, {"~1-_!#$.%&'", true}, {"", false},
      {".", false},      {"..", false},           {".CAT", false},       {"ABCDEFGHI", false},
      {"A.BCDE", false}, {"A.", false},           {"A.B.C", false},      {"A B", false},
      {"A\x7F", false},  {"A\\B", false},         {"A/B", false},        {"A*", false},
      {"A?.CAT", false}, {"A+B", false},          {"A\x01", false},      {"A:B", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.valid, IsValid83Name(c.name)) << c.name;
  }
}

} // namespace
} // namespace vant

// Where a large catalogue may be cut: only where a line begins whatever came before.
#include "checker/reading/piece_plan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vant {
namespace {

std::optional<std::size_t> Start(const std::string& s) {
  return SureLineStart(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

TEST(SureLineStart, OnlyWhereTheReadingRulesLeaveNoDoubt) {
  const std::string z(1, '\x1a');
  const std::string nul(1, '\0');
  struct Case {
    std::string bytes;
    std::optional<std::size_t> start;
  } cases[] = {
      {"a,b\r\nc", 5},      // after the CR LF of a line
      {"a,b\rc", 4},        // a CR alone ends a line too
      {",\r\n", 3},         // a comma is ordinary
      {"\r\n\r\nx\r\n", 7}, // before the ordinary byte each CR may be text after a lone LF
      {"\n\r\n\r", std::nullopt},
      {"x\n\ry\r\n", 6},            // the CR after a lone LF is text
      {"x\n" + nul + "\ry\r\n", 7}, // a NUL between them changes nothing
      {"x\r", std::nullopt},        // whether a LF follows is not known
      {"x\r\n", 3},
      {"x\r" + z, std::nullopt}, // a Ctrl-Z after the CR ends the data
      {z + "x\r\n", std::nullopt},
      {"x" + z + "\r\n", std::nullopt},
      {"abc", std::nullopt}, // no line end
      {"", std::nullopt},
      {"\r\r\rq\r\r", 5}, // the first CR after the ordinary byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.start, Start(c.bytes)) << testing::PrintToString(c.bytes);
  }
}

TEST(PlanPieces, CutsAtSureLineStartsAfterEachMultiple) {
  const int fd = ::memfd_create("plan", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Lines of 10 bytes, but the second stretch of 40 bytes holds no ordinary byte.
  std::string bytes;
  for (int k = 0; k < 4; ++k) bytes += "p,q,rstu\r\n";
  for (int k = 0; k < 20; ++k) bytes += "\r\n";
  for (int k = 0; k < 8; ++k) bytes += "p,q,rstu\r\n";
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
  const ReadAt read = [fd](std::uint64_t at, std::uint8_t* buf, std::size_t n) {
    const ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(at));
    return got > 0 ? static_cast<std::size_t>(got) : std::size_t{0};
  };
  const auto starts = PlanPieces(bytes.size(), 40, 16, read);
  // 40: among the empty lines, nothing sure within 16 bytes; 80: a line begins there, so the one
  // after it is sure, at 90; 120 likewise gives 130.
  EXPECT_EQ((std::vector<std::uint64_t>{0, 90, 130}), starts);
  // When the first four multiples hold no sure line start, the rest is not looked at; three are
  // passed over.
  for (const std::size_t length : {5000u, 3500u}) {
    std::string bytes2(length, 'x');
    bytes2 += "\r\n";
    for (int k = 0; k < 500; ++k) bytes2 += "p,q,rstu\r\n";
    std::size_t looks = 0;
    const ReadAt counted = [&](std::uint64_t at, std::uint8_t* buf, std::size_t n) {
      ++looks;
      const std::size_t got = std::min<std::size_t>(n, bytes2.size() - at);
      std::memcpy(buf, bytes2.data() + at, got);
      return got;
    };
    const auto cuts = PlanPieces(bytes2.size(), 1000, 16, counted);
    if (length == 5000) {
      EXPECT_EQ((std::vector<std::uint64_t>{0}), cuts);
      EXPECT_EQ(4u, looks);
    } else {
      // 4000 falls on "\r\n" before a line: the line after that one is sure.
      ASSERT_GT(cuts.size(), 5u);
      EXPECT_EQ(4012u, cuts[1]);
    }
  }
  // Once a cut is found, places without a sure line start are passed over however many come.
  std::string later;
  for (int k = 0; k < 150; ++k) later += "p,q,rstu\r\n";
  later += std::string(6000, 'x') + "\r\n";
  for (int k = 0; k < 500; ++k) later += "p,q,rstu\r\n";
  const ReadAt fromLater = [&](std::uint64_t at, std::uint8_t* buf, std::size_t n) {
    const std::size_t got = std::min<std::size_t>(n, later.size() - at);
    std::memcpy(buf, later.data() + at, got);
    return got;
  };
  const auto cuts = PlanPieces(later.size(), 1000, 16, fromLater);
  ASSERT_GT(cuts.size(), 3u);
  EXPECT_EQ(1010u, cuts[1]);
  EXPECT_GT(cuts[2], 7500u);
  // The first look is 4 KiB; only where it holds no sure line start is the whole look read.
  std::string wide = "p,q,rstu\r\n" + std::string(10000, 'x') + "\r\n";
  for (int k = 0; k < 50; ++k) wide += "p,q,rstu\r\n";
  std::vector<std::size_t> asked;
  const ReadAt fromWide = [&](std::uint64_t at, std::uint8_t* buf, std::size_t n) {
    asked.push_back(n);
    const std::size_t got = std::min<std::size_t>(n, wide.size() - at);
    std::memcpy(buf, wide.data() + at, got);
    return got;
  };
  const auto wideCuts = PlanPieces(wide.size(), 100, 32768, fromWide);
  ASSERT_GE(wideCuts.size(), 2u);
  EXPECT_EQ(10012u, wideCuts[1]);
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(4096u, asked[0]);
  EXPECT_EQ(32768u, asked[1]);
  // A multiple with no room to look cuts nothing; no piece size is one piece.
  EXPECT_EQ((std::vector<std::uint64_t>{0}), PlanPieces(bytes.size(), 0, 16, read));
  ::close(fd);
}

} // namespace
} // namespace vant

// A large catalogue whose lines come from pieces checked on several threads gives the counted
// scan exactly what it gives from the start: every line's count, the last line, and the same
// failure named after the same call, wherever the pieces stop and the scan reads on by itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/posix/fd_disk.h"
#include "tests/fed_scan.h"
#include "tests/random_catalogue.h"

namespace vant {
namespace {

using Found = FedScan;

class PieceFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vantorellis-feed-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& bytes) {
    std::ofstream(dir_ + "/CAT.TXT", std::ios::binary) << bytes;
  }

  Found Scan(const PieceSettings& pieces, int max = 512, std::size_t space = 1 << 20) {
    Found found = ScanCatalogue(dir_, pieces, max, space);
    EXPECT_TRUE(found.wellFormed);
    return found;
  }

  static PieceSettings Small(std::mt19937& rng) {
    PieceSettings p;
    p.threads = std::uniform_int_distribution<int>(2, 4)(rng);
    p.minFileSize = 0;
    p.pieceSize = std::uniform_int_distribution<std::uint64_t>(1, 300)(rng);
    p.look = std::uniform_int_distribution<std::size_t>(1, 64)(rng);
    p.maxProblems = std::uniform_int_distribution<std::size_t>(1, 60)(rng);
    return p;
  }

  std::string dir_;
};

TEST_F(PieceFeedTest, TheScanGetsWhatItGetsFromTheStart) {
  if (PieceThreads() < 2) GTEST_SKIP() << "one processor: no file is read in pieces";
  std::mt19937 rng(1224);
  for (int round = 0; round < 300; ++round) {
    const std::string bytes = RandomCatalogue(rng, round % 3 == 0);
    Write(bytes);
    const PieceSettings p = Small(rng);
    const int max = std::uniform_int_distribution<int>(1, 20)(rng);
    const Found whole = Scan(PieceSettings{}, max);
    const Found pieces = Scan(p, max);
    ASSERT_EQ(whole.counts, pieces.counts) << "round " << round;
    ASSERT_EQ(whole.last, pieces.last) << "round " << round;
    ASSERT_EQ(whole.error, pieces.error) << "round " << round;
  }
}

TEST_F(PieceFeedTest, ALineTooLongAfterThePiecesFailsAsFromTheStart) {
  if (PieceThreads() < 2) GTEST_SKIP() << "one processor: no file is read in pieces";
  // In the middle of the file, and in the last piece.
  for (const double where : {0.5, 0.97}) {
    std::string bytes;
    for (int k = 0; k < 4000; ++k) bytes += k % 9 == 0 ? "a,b,c,d\r\n" : "a,b,c\r\n";
    const auto at = static_cast<std::size_t>(static_cast<double>(bytes.size()) * where);
    bytes.insert(bytes.find("\r\n", at) + 2, std::string(40000, 'x') + "\r\n");
    Write(bytes);
    PieceSettings p;
    p.threads = 3;
    p.minFileSize = 0;
    p.pieceSize = 1500;
    const Found whole = Scan(PieceSettings{});
    const Found pieces = Scan(p);
    EXPECT_NE(0, whole.error);
    EXPECT_TRUE(whole.inLine);
    EXPECT_EQ(whole, pieces) << where;
  }
}

TEST_F(PieceFeedTest, AStringSpaceTooSmallForAnyLineReadsFromTheStart) {
  if (PieceThreads() < 2) GTEST_SKIP() << "one processor: no file is read in pieces";
  // With room for 30,000 bytes, the line of 25,000 bytes after one of 15,000 does not fit; a
  // piece's check, with a space of its own, would take it.
  std::string bytes;
  for (int k = 0; k < 200; ++k) bytes += "a,b,c\r\n";
  bytes += std::string(15000, 'x') + ",,\r\n" + std::string(25000, 'y') + ",,\r\n";
  for (int k = 0; k < 200; ++k) bytes += "a,b,c\r\n";
  Write(bytes);
  PieceSettings p;
  p.threads = 2;
  p.minFileSize = 0;
  p.pieceSize = 3000;
  const Found whole = Scan(PieceSettings{}, 512, 60000);
  EXPECT_EQ(err::kOutOfStringSpace, whole.error);
  EXPECT_EQ(whole, Scan(p, 512, 60000));
}

TEST_F(PieceFeedTest, TheLastLineIsTheOneBeforeWhatEndsTheData) {
  if (PieceThreads() < 2) GTEST_SKIP() << "one processor: no file is read in pieces";
  // One cut, 10 bytes before the end of the last line: the last piece is a bare Ctrl-Z, so the
  // last line read is the last of the piece taken.
  const std::string unit = "first,line\r\nlast,line,of,a\n\rpiece\r\n";
  std::string bytes;
  for (int k = 0; k < 2000; ++k) bytes += unit;
  bytes += "\x1a";
  Write(bytes);
  PieceSettings p;
  p.threads = 2;
  p.minFileSize = 0;
  p.pieceSize = 2000 * unit.size() - 10;
  const Found whole = Scan(PieceSettings{});
  EXPECT_EQ("last,line,of,a\n\rpiece", whole.last);
  EXPECT_EQ(whole, Scan(p));
}

} // namespace
} // namespace vant

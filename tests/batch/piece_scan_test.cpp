// A large file checked in pieces on several threads reports exactly what one check from the
// start reports: the same problem lines in the same order, the same totals, the same end at a
// Ctrl-Z, a line too long or a failed read.
#include "batch/piece_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "batch/file_check.h"
#include "batch/output.h"
#include "checker/piece_plan.h"
#include "tests/random_catalogue.h"

namespace vant {
namespace {

// What one check leaves behind. Tests hold the fields of two runs against each other, so a
// difference in problem lines, error text or verdict shows up separately.
struct Checked {
  std::string out;
  std::string err;
  FileVerdict verdict;
};

// The writes went through this same descriptor and left its offset at the end, so without the seek
// back to 0 the first read would return nothing.
std::string Contents(int fd) {
  std::string s;
  char buf[65536];
  ssize_t n;
  ::lseek(fd, 0, SEEK_SET);
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

class PieceScan : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's in place, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vantorellis-pieces-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    path_ = dir_ + "/c.cat";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // O_TRUNC matters because one test writes many catalogues to the same path: a shorter one must
  // not keep the tail of the one before.
  void Write(const std::string& bytes) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
    ::close(fd);
  }

  // Runs one check with both outputs sent to memory files. hostRead must be a multiple of 4096,
  // the alignment its buffer is allocated with.
  Checked Check(const PieceSettings& pieces, std::size_t hostRead = 4096) {
    const int outFd = ::memfd_create("out", MFD_CLOEXEC);
    const int errFd = ::memfd_create("err", MFD_CLOEXEC);
    Checked c;
    {
      FdOutput out(outFd);
      FdOutput err(errFd);
      void* buffer = std::aligned_alloc(4096, hostRead);
      FileCheckContext ctx{out,      err,   false, false, 0, 0, static_cast<std::uint8_t*>(buffer),
                           hostRead, pieces};
      c.verdict = CheckNamedFile(path_, ctx);
      out.Flush();
      err.Flush();
      std::free(buffer);
    }
    // Read back only after both outputs are flushed and destroyed, so no text can still be held in
    // them.
    c.out = Contents(outFd);
    c.err = Contents(errFd);
    ::close(outFd);
    ::close(errFd);
    return c;
  }

  static PieceSettings InOnePiece() { return PieceSettings{}; }

  std::string dir_;
  std::string path_;
};

// The fixed seed makes each round repeatable, so the round number in a failure is enough to find
// its catalogue and settings again.
TEST_F(PieceScan, ReportsWhatOneCheckFromTheStartReports) {
  std::mt19937 rng(20261224);
  int split = 0;
  int rescanned = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string bytes = RandomCatalogue(rng, round % 3 == 0);
    Write(bytes);
    PieceSettings p;
    p.threads = std::uniform_int_distribution<int>(2, 4)(rng);
    p.minFileSize = 0;
    p.pieceSize = std::uniform_int_distribution<std::uint64_t>(1, 200)(rng);
    p.look = std::uniform_int_distribution<std::size_t>(1, 64)(rng);
    p.maxProblems = std::uniform_int_distribution<std::size_t>(1, 40)(rng);
    const Checked whole = Check(InOnePiece());
    const Checked pieces = Check(p);
    ASSERT_EQ(whole.out, pieces.out) << "round " << round;
    ASSERT_EQ(whole.err, pieces.err) << "round " << round;
    ASSERT_EQ(whole.verdict, pieces.verdict) << "round " << round;
    // How many of the rounds did cut the file, and held more problem lines than a piece may.
    const ReadAt read = [&bytes](std::uint64_t at, std::uint8_t* buf, std::size_t n) {
      // Testing the offset first keeps the unsigned subtraction from wrapping. With 100 bytes, a
      // read of 64 at 90 gets 10, and one at 100 gets 0.
      const std::size_t got = at < bytes.size() ? std::min<std::size_t>(n, bytes.size() - at) : 0;
      std::memcpy(buf, bytes.data() + at, got);
      return got;
    };
    if (PlanPieces(bytes.size(), p.pieceSize, p.look, read).size() > 2) ++split;
    // Judged by report length, not by counting lines: with maxProblems 5, a report over 200 bytes
    // counts.
    if (whole.out.size() > 40 * p.maxProblems) ++rescanned;
  }
  // Equal reports would prove little if the random settings seldom cut a file or overfilled a
  // piece, so over half of the 400 rounds must do the first and more than 50 the second.
  EXPECT_GT(split, 200);
  EXPECT_GT(rescanned, 50);
}

TEST_F(PieceScan, ALineTooLongInALaterPieceEndsTheCheckThere) {
  std::string bytes;
  for (int k = 0; k < 3000; ++k) bytes += k % 7 == 0 ? "a,b,c,d\r\n" : "a,b,c\r\n";
  const std::size_t at = bytes.size();
  bytes += std::string(40000, 'x') + "\r\n";
  // Each of these lines has one comma and would be reported, so a piece beyond the long line that
  // still added its findings would make the outputs differ.
  for (int k = 0; k < 3000; ++k) bytes += "a,b\r\n";
  Write(bytes);
  PieceSettings p;
  p.threads = 3;
  p.minFileSize = 0;
  p.pieceSize = 997;
  const Checked whole = Check(InOnePiece());
  const Checked pieces = Check(p);
  EXPECT_EQ(FileVerdict::kFailed, pieces.verdict);
  EXPECT_NE(std::string::npos, pieces.out.find(":3001: line too long\n")) << at;
  EXPECT_EQ(whole.out, pieces.out);
}

TEST_F(PieceScan, ACtrlZInAPieceEndsTheDataForTheRest) {
  std::string bytes;
  for (int k = 0; k < 5000; ++k) bytes += k % 5 == 0 ? "a,b\r\n" : "a,b,c\r\n";
  bytes += "tail,\x1a,ignored\r\n";
  for (int k = 0; k < 5000; ++k) bytes += "a\r\n";
  Write(bytes);
  PieceSettings p;
  p.threads = 4;
  p.minFileSize = 0;
  p.pieceSize = 1000;
  const Checked pieces = Check(p);
  EXPECT_EQ(Check(InOnePiece()).out, pieces.out);
  EXPECT_NE(std::string::npos, pieces.out.find("c.cat: 5001 lines, 1001 problem lines\n"))
      << pieces.out.substr(pieces.out.size() - 200);
}

} // namespace
} // namespace vant

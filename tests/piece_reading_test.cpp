// A large catalogue read in pieces on worker threads gives exactly what a reading from the start
// gives: every line's count, the last line, and the same failure named after the same call,
// wherever the pieces stop and the scan reads on by itself; and the pieces are really taken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "checker/reading/piece_plan.h"
#include "platform/sim/scratch_dir.h"
#include "platform/sim/sim_machine.h"
#include "support/count.h"
#include "tests/memory_ranges.h"
#include "tests/pieced_scan.h"
#include "tests/random_catalogue.h"

namespace vant {

inline std::ostream& operator<<(std::ostream& os, const LoneLfCount& c) {
  return os << c.lfs << " lone LFs in " << c.lines << " lines";
}

namespace {

void ExpectSameAsWhole(const PiecedScan& whole, const PiecedScan& pieces, const std::string& at) {
  EXPECT_EQ("", DiffersFromWhole(whole, pieces)) << at;
}

class PieceReading : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = vant::sim::MakeScratchDir("vantorellis-pieces"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& bytes) {
    std::ofstream(dir_ + "/CAT.TXT", std::ios::binary) << bytes;
  }

  static PieceSettings Small(std::mt19937& rng) {
    PieceSettings p;
    p.minFileSize = 0;
    p.pieceSize = std::uniform_int_distribution<std::uint64_t>(1, 300)(rng);
    p.look = std::uniform_int_distribution<std::size_t>(1, 64)(rng);
    p.heldBytes = std::uniform_int_distribution<std::size_t>(1, 80)(rng);
    p.partsAhead = std::uniform_int_distribution<std::size_t>(1, 3)(rng);
    p.piecesAhead = std::uniform_int_distribution<std::size_t>(0, 3)(rng);
    p.hostRead = 4096;
    return p;
  }

  std::string dir_;
};

TEST_F(PieceReading, EveryShapeReadsAsFromTheStart) {
  std::mt19937 rng(1224);
  int cut = 0;
  int split = 0;
  int stretched = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string bytes = RandomCatalogue(rng, round % 3 == 0);
    Write(bytes);
    const PieceSettings p = Small(rng);
    const int threads = std::uniform_int_distribution<int>(2, 4)(rng);
    const int max = std::uniform_int_distribution<int>(1, 20)(rng);
    const auto stretches = static_cast<Stretches>(round % 3);
    const std::string at = "round " + std::to_string(round);
    const PiecedScan whole = ScanPieced(dir_, PieceSettings{}, 0, max);
    const PiecedScan pieces = ScanPieced(dir_, p, threads, max, 1 << 20, stretches);
    ASSERT_EQ("", DiffersFromWhole(whole, pieces)) << at;
    // Every piece is taken up to the first that holds a Ctrl-Z: the pieces were really read.
    const std::vector<std::uint64_t> starts = Plan(bytes, p);
    ASSERT_EQ(PiecesToTake(bytes, starts), pieces.piecesTaken) << at;
    if (pieces.piecesTaken >= 2) ++cut;
    if (pieces.partsTaken > pieces.piecesTaken) ++split;
    if (!pieces.taken.empty()) ++stretched;
  }
  // The rounds must cut files, split pieces into parts and take stretches whole, or the
  // comparison shows nothing of those.
  EXPECT_GT(cut, 250);
  EXPECT_GT(split, 150);
  EXPECT_GT(stretched, 20);
}

TEST_F(PieceReading, ALineTooLongFailsAsFromTheStart) {
  // In the middle of the file, and in its tail.
  for (const double where : {0.5, 0.97}) {
    std::string bytes;
    for (int k = 0; k < 4000; ++k) bytes += k % 9 == 0 ? "a,b,c,d\r\n" : "a,b,c\r\n";
    const auto at = static_cast<std::size_t>(static_cast<double>(bytes.size()) * where);
    bytes.insert(bytes.find("\r\n", at) + 2, std::string(40000, 'x') + "\r\n");
    Write(bytes);
    PieceSettings p;
    p.minFileSize = 0;
    p.pieceSize = 1500;
    const PiecedScan whole = ScanPieced(dir_, PieceSettings{}, 0);
    const PiecedScan pieces = ScanPieced(dir_, p, 3);
    EXPECT_EQ(err::kIllegalFunctionCall, whole.error);
    EXPECT_TRUE(whole.inLine);
    ExpectSameAsWhole(whole, pieces, std::to_string(where));
    EXPECT_EQ(PiecesToTake(bytes, Plan(bytes, p)) > 0, pieces.piecesTaken > 0);
    EXPECT_GT(pieces.piecesTaken, 5u);
  }
}

TEST_F(PieceReading, AStringSpaceTooSmallForAnyLineReadsFromTheStart) {
  // With room for 30,000 bytes, the line of 25,000 bytes after one of 15,000 does not fit; a
  // piece's check, with a space of its own, would take it.
  std::string bytes;
  for (int k = 0; k < 200; ++k) bytes += "a,b,c\r\n";
  bytes += std::string(15000, 'x') + ",,\r\n" + std::string(25000, 'y') + ",,\r\n";
  for (int k = 0; k < 200; ++k) bytes += "a,b,c\r\n";
  Write(bytes);
  PieceSettings p;
  p.minFileSize = 0;
  p.pieceSize = 3000;
  const PiecedScan whole = ScanPieced(dir_, PieceSettings{}, 0, 512, 60000);
  EXPECT_EQ(err::kOutOfStringSpace, whole.error);
  const PiecedScan pieces = ScanPieced(dir_, p, 2, 512, 60000);
  ExpectSameAsWhole(whole, pieces, "small space");
  EXPECT_EQ(0u, pieces.piecesTaken);
}

TEST_F(PieceReading, TheLastLineIsTheOneBeforeWhatEndsTheData) {
  // One cut, 10 bytes before the end of the last line: the tail is that line's end and a bare
  // Ctrl-Z, so the last line read is the last of the piece taken.
  const std::string unit = "first,line\r\nlast,line,of,a\n\rpiece\r\n";
  std::string bytes;
  for (int k = 0; k < 2000; ++k) bytes += unit;
  bytes += "\x1a";
  Write(bytes);
  PieceSettings p;
  p.minFileSize = 0;
  p.pieceSize = 2000 * unit.size() - 10;
  const PiecedScan whole = ScanPieced(dir_, PieceSettings{}, 0);
  EXPECT_EQ("last,line,of,a\n\rpiece", whole.last);
  const PiecedScan pieces = ScanPieced(dir_, p, 2);
  ExpectSameAsWhole(whole, pieces, "last line");
  EXPECT_EQ(1u, pieces.piecesTaken);
}

// The LFs kept as text, counted in the pieces taken and by the scan where it reads itself, sum to
// what a reading from the start counts, wherever the cuts fall: in catalogues where every line
// holds lone LFs, where one line in many does, where the lines with them run longer than a sweep
// takes, and where a Ctrl-Z or a line too long sends the scan to read a piece itself.
TEST_F(PieceReading, LoneLfsAreCountedAcrossPieces) {
  auto repeat = [](const std::string& unit, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += unit;
    return out;
  };
  std::string sparse;
  for (int k = 0; k < 3000; ++k) sparse += k % 37 == 5 ? "a,\nb,c\r\n" : "ab,cd,ef\r\n";
  const std::string longLines =
      repeat(std::string(700, 'x') + "\n" + std::string(700, 'y') + ",,\r\n", 60);
  struct Case {
    const char* what;
    std::string bytes;
    LoneLfCount lone;
  };
  const Case cases[] = {
      {"every line", repeat("p,q,r\np,q,r\nxx,yy\r\n", 2000), {4000, 2000}},
      {"one line in 37", sparse, {81, 81}},
      {"lines longer than a sweep takes", longLines, {60, 60}},
      {"a Ctrl-Z in a later piece",
       repeat("p,q,r\nxx,yy\r\n", 1500) + "a\n\x1a" + repeat("p,q\n\r\n", 100),
       {1501, 1501}},
      {"a line too long in a later piece",
       repeat("p,q,r\nxx,yy\r\n", 1500) + std::string(33000, 'z') + "\r\n",
       {1500, 1500}},
  };
  for (const Case& c : cases) {
    Write(c.bytes);
    const PiecedScan whole = ScanPieced(dir_, PieceSettings{}, 0);
    EXPECT_EQ(c.lone, whole.lone) << c.what;
    for (const std::uint64_t size :
         {std::uint64_t{997}, std::uint64_t{4096}, std::uint64_t{6000}}) {
      PieceSettings p;
      p.minFileSize = 0;
      p.pieceSize = size;
      p.hostRead = 4096;
      const PiecedScan pieces = ScanPieced(dir_, p, 3);
      ExpectSameAsWhole(whole, pieces, std::string(c.what) + ", pieces of " + std::to_string(size));
      EXPECT_GT(pieces.piecesTaken, 2u) << c.what << ", pieces of " << size;
    }
  }
}

// Where no worker thread starts, the file is read on one as it always was; where some do, they
// check every piece.
TEST_F(PieceReading, ThreadsThatDoNotStartLeaveThePiecesToThoseThatDo) {
  std::mt19937 rng(5);
  std::string bytes;
  while (bytes.size() < 200000) bytes += RandomCatalogue(rng, false);
  Write(bytes);
  PieceSettings p;
  p.minFileSize = 0;
  p.pieceSize = 5000;
  const PiecedScan whole = ScanPieced(dir_, PieceSettings{}, 0);
  const std::size_t expected = PiecesToTake(bytes, Plan(bytes, p));
  ASSERT_GT(expected, 30u);
  for (const int failFrom : {0, 1, 2}) {
    PosixDisk disk(dir_, dir_);
    sim::SimWorkerThreads workers;
    workers.failFrom = failFrom;
    FileTable files(disk);
    files.OpenForReading("cat.txt", 1);
    ByteSource& source = *files.Record(1).source;
    const PiecedScan pieces = ReadPieced(source, workers, p);
    ExpectSameAsWhole(whole, pieces, "threads from " + std::to_string(failFrom));
    EXPECT_EQ(failFrom == 0 ? 0u : expected, pieces.piecesTaken) << failFrom;
  }
}

} // namespace
} // namespace vant

namespace vant {
namespace {

// Fixed-length lines, so that a file moved by a few bytes has its line starts elsewhere.
std::string EvenLines(std::size_t lines, const std::string& end) {
  std::string bytes;
  for (std::size_t k = 0; k < lines; ++k) bytes += (k % 13 == 0 ? "abc,def" : "ab,cd,ef") + end;
  return bytes;
}

PieceSettings SmallPieces() {
  PieceSettings p;
  p.minFileSize = 0;
  p.pieceSize = 4096;
  p.hostRead = 4096;
  return p;
}

// The reading of a file in memory: in pieces on four threads, or on the program's thread alone.
PiecedScan ReadFile(MemoryFile& file, const PieceSettings& pieces, int threads) {
  sim::SimWorkerThreads workers;
  workers.count = threads;
  MemorySource source(file, pieces.hostRead);
  return ReadPieced(source.Source(), workers, pieces);
}

// The first bytes, for the look at what kind of file it is, are the file's wherever the pieces
// end and however little of a piece is taken: a first piece shorter than they are, cut off by a
// Ctrl-Z or followed by pieces, taken in parts of one line.
TEST(PieceFirstBytes, AreTheFilesWhereverThePiecesEnd) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"a Ctrl-Z in the first line", std::string("\0\0_s\x1a-_,cd,ef\re", 15)},
      {"a Ctrl-Z after two lines", "a,b,c\r1,2\r\x1ax,y,z\r\nmore"},
      {"short lines and no Ctrl-Z", "a\rb\rc,d\re,f,g\r\nh\ri,j\rk,l,m\r\n"},
      {"a mark and LFs",
       "\xef\xbb\xbf"
       "a,b\nc\rd,e,f\r\n\x1a,"},
  };
  for (const Case& c : cases) {
    MemoryFile file(c.bytes);
    const std::string expected = c.bytes.substr(0, FileHead::kBytes);
    ASSERT_EQ(expected, ReadFile(file, PieceSettings{}, 0).head) << c.what;
    for (std::uint64_t size = 1; size <= 20; ++size) {
      for (const std::size_t held : {std::size_t{1}, std::size_t{100}}) {
        PieceSettings p;
        p.minFileSize = 0;
        p.pieceSize = size;
        p.heldBytes = held;
        p.hostRead = 512;
        EXPECT_EQ(expected, ReadFile(file, p, 4).head)
            << c.what << ", pieces of " << size << ", parts of " << held;
      }
    }
  }
}

// Cuts planned on the bytes before a rewrite, read in the bytes after it: a piece whose own
// reading does not end between lines at its end is not taken, and the scan reads on by itself
// from the last place that is a line start in the bytes actually read.
TEST(PieceFaults, ACutThatIsNoLongerALineStartIsReadByTheScan) {
  struct Case {
    const char* what;
    std::size_t shift; // how far every byte moves once the pieces are opened
    bool piecesTaken;  // the cuts are line starts in the new bytes too
  };
  const std::string lineEnd = "\r\n";
  const Case cases[] = {
      {"moved by five bytes", 5, false},
      {"moved by a whole line", 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = EvenLines(20000, lineEnd);
    const std::string after = before.substr(c.shift) + before.substr(0, c.shift);
    MemoryFile file(before);
    bool moved = false;
    // The places to cut are read first, on this thread; the bytes change as the pieces' threads
    // begin to read.
    const std::thread::id planner = std::this_thread::get_id();
    file.beforeRead = [&](std::uint64_t, std::size_t, std::string& bytes) {
      if (!moved && std::this_thread::get_id() != planner) {
        bytes = after;
        moved = true;
      }
    };
    const PiecedScan read = ReadFile(file, SmallPieces(), 4);
    ASSERT_TRUE(moved);
    MemoryFile changed(after);
    const PiecedScan whole = ReadFile(changed, SmallPieces(), 0);
    EXPECT_EQ("", DiffersFromWhole(whole, read));
    EXPECT_EQ(c.piecesTaken, read.piecesTaken > 0) << read.piecesTaken;
  }
}

// A LF right after the CR that ended a piece goes with that CR, as a reading of both together
// would take it: where the next piece's own reading began with that LF as text, the next piece
// is not taken, and the scan reads on from the cut with the CR's next byte still to be seen.
TEST(PieceFaults, ALfAfterTheCrThatEndedAPieceGoesWithIt) {
  // CR-only line ends: every cut follows a bare CR.
  const std::string before = EvenLines(4000, "\r");
  const std::vector<std::uint64_t> cuts = Plan(before, SmallPieces());
  ASSERT_GT(cuts.size(), 3u);
  const std::uint64_t cut = cuts[1];
  ASSERT_EQ('\r', before[cut - 1]);
  // Seen from the second piece on: a LF and a CR where the second piece begins.
  std::string after = before;
  after[cut] = '\n';
  after[cut + 1] = '\r';
  MemoryFile file(before);
  // The first read that holds the cut is the plan's, looking for it; the second is the second
  // piece's first, and the bytes change from there on. (The first piece never reads past it.)
  int holdingCut = 0;
  file.beforeRead = [&](std::uint64_t offset, std::size_t n, std::string& bytes) {
    if (offset <= cut && cut < offset + n && ++holdingCut == 2) bytes = after;
  };
  const PiecedScan read = ReadFile(file, SmallPieces(), 4);
  // The CR LF ends the line before the cut, the CR after it an empty line: as in the new bytes.
  MemoryFile changed(after);
  const PiecedScan whole = ReadFile(changed, SmallPieces(), 0);
  EXPECT_EQ("", DiffersFromWhole(whole, read));
  EXPECT_EQ(1u, read.piecesTaken);
}

// A bad region anywhere (in a piece, at a cut, in the tail) is met by the scan itself, where a
// reading from the start meets it: the same lines before it, the same error named after the
// same call.
TEST(PieceFaults, ABadRegionIsMetWhereAReadingFromTheStartMeetsIt) {
  std::mt19937 rng(3);
  std::string bytes;
  while (bytes.size() < 300000) bytes += RandomCatalogue(rng, false);
  const PieceSettings p = SmallPieces();
  const std::vector<std::uint64_t> cuts = Plan(bytes, p);
  ASSERT_GT(cuts.size(), 20u);
  for (const std::uint64_t bad :
       {cuts[5], cuts[5] + 1, cuts[5] - 1, cuts[9] + 700, std::uint64_t{4096} * 30,
        cuts.back() + 100, std::uint64_t{bytes.size() - 3}, std::uint64_t{1}}) {
    SCOPED_TRACE(bad);
    MemoryFile file(bytes);
    file.badFrom = bad;
    const PiecedScan whole = ReadFile(file, p, 0);
    EXPECT_NE(0, whole.error);
    const PiecedScan read = ReadFile(file, p, 4);
    EXPECT_EQ("", DiffersFromWhole(whole, read));
  }
}

} // namespace
} // namespace vant

namespace vant {
namespace {

// The pieces take at most their own number of the threads the workers offer, and no more than
// there are pieces; the rest stay with whoever offered them.
TEST(PieceThreadCount, IsTheFewestOfTheWorkersThePiecesAndTheCap) {
  struct Case {
    int offered;
    std::size_t most;
    std::size_t threads; // on a file of many more pieces than threads
  };
  const Case cases[] = {{12, 8, 8}, {12, 3, 3}, {4, 8, 4}, {8, 8, 8}, {1, 8, 0}};
  PieceSettings p = SmallPieces();
  MemoryFile many(EvenLines(40 * p.pieceSize / 9, "\r\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offered) + " offered, cap " + std::to_string(c.most));
    p.mostThreads = c.most;
    sim::SimWorkerThreads workers;
    workers.count = c.offered;
    const std::unique_ptr<PieceReader> reader = PieceReader::Start(&many, workers, p);
    EXPECT_EQ(c.threads, reader == nullptr ? 0 : reader->Threads());
  }
  // A file of fewer pieces than the cap: a thread a piece.
  p.mostThreads = 8;
  MemoryFile few(EvenLines(3 * p.pieceSize / 9, "\r\n"));
  sim::SimWorkerThreads workers;
  workers.count = 12;
  const std::unique_ptr<PieceReader> reader = PieceReader::Start(&few, workers, p);
  ASSERT_NE(nullptr, reader);
  EXPECT_LT(reader->Pieces(), 8u);
  EXPECT_EQ(reader->Pieces(), reader->Threads());
}

} // namespace
} // namespace vant

namespace vant {
namespace {

// A consumer slower than the threads: each thread that runs a window ahead waits for its slot,
// and is woken when the piece a window before its own ends. Every piece and every line before the
// tail arrives; a thread left asleep would leave the consumer waiting for good, which the
// deadline catches.
TEST(PieceWindow, ThreadsAheadOfASlowConsumerAreEachWokenForTheirPiece) {
  PieceSettings p = SmallPieces();
  p.piecesAhead = 0;
  p.partsAhead = 1;
  p.heldBytes = 64;
  const std::string bytes = EvenLines(60 * p.pieceSize / 9, "\r\n");
  struct Run {
    MemoryFile file;
    sim::SimWorkerThreads workers;
    std::unique_ptr<PieceReader> reader;
    std::int64_t lines = 0;
    std::atomic<std::size_t> pieces{0};
    std::atomic<bool> done{false};
    explicit Run(const std::string& b) : file(b) {}
  };
  // Let go, not destroyed, where the deadline passes: its threads may wait for good.
  auto run = std::make_unique<Run>(bytes);
  run->workers.count = 4;
  run->reader = PieceReader::Start(&run->file, run->workers, p);
  ASSERT_NE(nullptr, run->reader);
  ASSERT_GT(run->reader->Pieces(), 40u);
  std::thread consumer([r = run.get()] {
    for (std::size_t k = 0; k < r->reader->Pieces(); ++k) {
      while (true) {
        const PiecePart& part = r->reader->NextPart(k);
        r->lines += part.lines;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (part.final) break;
      }
      r->reader->EndPiece(k);
      ++r->pieces;
    }
    r->done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!run->done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!run->done) {
    const std::size_t taken = run->pieces;
    consumer.detach();
    static_cast<void>(run.release());
    FAIL() << "the consumer waits for good after " << taken << " pieces";
  }
  consumer.join();
  // The lines of the pieces are those before the tail, which is the consumer's own to read.
  const std::string pieced = bytes.substr(0, run->reader->Begin(run->reader->Pieces()));
  EXPECT_EQ(std::count(pieced.begin(), pieced.end(), '\n'), run->lines);
}

} // namespace
} // namespace vant

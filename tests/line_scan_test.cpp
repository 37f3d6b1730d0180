#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "checker/file_table.h"
#include "checker/read_errors.h"
#include "checker/reading/counted_scan.h"
#include "console/program_end.h"
#include "platform/sim/sim_machine.h"
#include "support/count.h"
#include "tests/memory_ranges.h"

namespace vant {

inline std::ostream& operator<<(std::ostream& os, const LoneLfCount& c) {
  return os << c.lfs << " lone LFs in " << c.lines << " lines";
}

namespace {

// The lines and counts of the one-pass scan, next to ReadLine and CountOccurrences.
struct Both {
  std::vector<std::string> lines;
  std::vector<int> counts;
  int error = 0;
  std::string last;
  std::string where; // the call a failure names: "AtEndOfFile" or "ReadLine"
  LoneLfCount lone;  // the LFs kept in the lines' text: of ReadLine's lines, or the scan's count
};

// The LFs kept as text by the reading rules, put plainly, in the first `lines` lines of bytes
// (all of them by default), and in a line too long as far as a reading gets in it, its first
// 32767 characters, where the reading stops: a LF stays in the text unless a CR that ends a line
// stands right before it; a CR right after a kept LF (NULs aside) stays in the text too; NULs
// are dropped; Ctrl-Z ends the data.
LoneLfCount PlainLoneLfs(const std::string& bytes, std::size_t lines = ~std::size_t{0}) {
  LoneLfCount count;
  std::size_t i = 0;
  bool tooLong = false;
  for (std::size_t n = 0; i < bytes.size() && bytes[i] != '\x1a' && n < lines && !tooLong; ++n) {
    int lfs = 0;
    std::size_t length = 0;
    bool lastLf = false;
    while (i < bytes.size() && bytes[i] != '\x1a') {
      const char b = bytes[i++];
      if (b == '\0') continue;
      if (b == '\r' && !lastLf) {
        if (i < bytes.size() && bytes[i] == '\n') ++i;
        break;
      }
      lastLf = b == '\n';
      lfs += lastLf ? 1 : 0;
      tooLong = ++length >= kMaxStringLength;
      if (tooLong) break;
    }
    count.lfs += lfs;
    count.lines += lfs > 0 ? 1 : 0;
  }
  return count;
}

// The places of the line-by-line reading's two calls; the scan's failures name the step that
// stands for each.
const Site kAtEndSite = Site::current();
const Site kReadLineSite = Site::current();

std::string CallOf(ReadStep step) {
  return step == ReadStep::kLineStart ? "AtEndOfFile" : "ReadLine";
}

// The room that the scan measures a line against, as ReadLine into line would.
std::size_t RoomOf(const Str& line) {
  return line.Space().Free() + line.Size();
}

std::string CallAt(const Site& site) {
  if (site.line() == kAtEndSite.line()) return "AtEndOfFile";
  if (site.line() == kReadLineSite.line()) return "ReadLine";
  return std::string(site.file_name()) + ":" + std::to_string(site.line());
}

// How the counted scan is asked: the level of scan, the usual count, and how many lines at most.
struct Ask {
  int level = 99; // the highest this processor runs
  int usual = -1;
  int max = 7;
  bool ahead = true;      // the disk offers what it has read ahead
  std::size_t failAt = 0; // the read that fails (error 5), 0 for none
};

// way 0: ReadLine and CountOccurrences; 1: NextLineCount; 2: NextLineCounts, as ask says.
Both Scan(const std::string& bytes, int way, std::size_t space = 1 << 20, Ask ask = {}) {
  sim::SimMachine m;
  ConsoleCriticalHandler handler;
  m.disk.SetCriticalHandler(&handler);
  m.disk.WriteFile("CAT.TXT", bytes);
  StringSpace strings(space);
  Str line(strings);
  m.disk.aheadOffered = ask.ahead;
  if (ask.failAt != 0) m.disk.readFault = sim::SimDisk::ReadFault{ask.failAt, std::nullopt, 5};
  FileTable files(m.disk);
  Both out;
  std::optional<CountedScan> scanned;
  // A line that cannot be read is the scan's result; the check fails with ReadLine's error for it,
  // named after ReadLine's call. A failed read is the scan's result too, named after the call
  // that the line-by-line reading would have met it in.
  auto cannotRead = [&](RunEnd why) {
    if (scanned) out.lone = scanned->LoneLfs();
    if (why == RunEnd::kDataEnd) return false;
    if (why == RunEnd::kReadFailed) {
      const ReadFailure& f = files.Record(1).failure;
      out.error = ErrorOfFailedRead(f);
      out.where = CallOf(f.step);
      return true;
    }
    out.error = ErrorOfUnreadableLine(why);
    out.where = "ReadLine";
    return true;
  };
  try {
    files.OpenForReading("cat.txt", 1);
    CountedScan& scan = scanned.emplace(files.Record(1), ask.level);
    scan.CountLoneLfs();
    if (way == 1) {
      for (int n; (n = scan.NextLineCount(RoomOf(line))) != CountedScan::kNoLine;)
        out.counts.push_back(n);
      if (cannotRead(scan.End())) return out;
      scan.TakeLastLine(out.last);
    } else if (way == 2) {
      std::vector<LineCount> unusual(static_cast<std::size_t>(ask.max));
      while (true) {
        const LineRun run = scan.NextLineCounts(RoomOf(line), ask.usual, unusual.data(), ask.max);
        if (run.lines == 0) {
          if (cannotRead(run.end)) return out;
          break;
        }
        const std::size_t first = out.counts.size();
        out.counts.insert(out.counts.end(), static_cast<std::size_t>(run.lines), ask.usual);
        int before = -1;
        for (int k = 0; k < run.unusual; ++k) {
          const LineCount& u = unusual[static_cast<std::size_t>(k)];
          // Listed in order, each inside the run, each unusual.
          EXPECT_LT(before, u.line);
          EXPECT_LT(u.line, run.lines);
          EXPECT_NE(ask.usual, u.count);
          before = u.line;
          out.counts[first + static_cast<std::size_t>(u.line)] = u.count;
        }
      }
      scan.TakeLastLine(out.last);
    } else {
      while (files.AtEndOfFile(1, kAtEndSite) == 0) {
        files.ReadLine(1, line, kReadLineSite);
        out.lines.emplace_back(line.View());
        out.counts.push_back(CountOccurrences(line.View(), ","));
        const auto lfs = std::count(out.lines.back().begin(), out.lines.back().end(), '\n');
        out.lone.lfs += lfs;
        out.lone.lines += lfs > 0 ? 1 : 0;
      }
      if (!out.lines.empty()) out.last = out.lines.back();
    }
  } catch (const RuntimeError& e) {
    out.error = e.error;
    out.where = CallAt(e.site);
  }
  if (scanned && way != 0) out.lone = scanned->LoneLfs();
  m.disk.SetCriticalHandler(nullptr);
  return out;
}

// The scan's count of kept LFs is the plain count over the lines it handed over (and over a line
// too long as far as it got), whatever ended the reading. A line that does not fit a small
// string space is left out of the comparison, as the plain count does not know the room.
void ExpectLoneLfsOfPlainReading(const std::string& bytes, const Both& fast,
                                 const std::string& what) {
  if (fast.error == err::kOutOfStringSpace) return;
  const std::size_t read = fast.counts.size() + (fast.error == err::kIllegalFunctionCall ? 1 : 0);
  EXPECT_EQ(PlainLoneLfs(bytes, read), fast.lone) << what;
}

TEST(CountedScan, AgreesWithReadLineOnRandomCatalogues) {
  std::mt19937 rng(11);
  const char alphabet[] = {',', ',', 'a', 'b', '\r', '\n', '\r', '\0', '\x1a', ' ', '"'};
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const std::size_t n = rng() % 3000;
    const int zChance = static_cast<int>(rng() % 3); // often no Ctrl-Z at all
    for (std::size_t i = 0; i < n; ++i) {
      char c = alphabet[rng() % sizeof alphabet];
      if (c == '\x1a' && zChance != 0) c = 'z';
      if (rng() % 4 == 0) c = "\r\n"[i % 2];
      bytes.push_back(c);
    }
    const Both slow = Scan(bytes, 0);
    if (slow.error == 0) {
      ASSERT_EQ(PlainLoneLfs(bytes, slow.lines.size()), slow.lone) << round;
    }
    for (int way : {1, 2}) {
      const Both fast = Scan(bytes, way);
      ASSERT_EQ(slow.error, fast.error) << round << " way " << way;
      ASSERT_EQ(slow.where, fast.where) << round << " way " << way;
      ASSERT_EQ(slow.counts, fast.counts) << round << " way " << way;
      ASSERT_EQ(slow.last, fast.last) << round << " way " << way;
      if (slow.error == 0) {
        ASSERT_EQ(slow.lone, fast.lone) << round << " way " << way;
      }
      ExpectLoneLfsOfPlainReading(bytes, fast, "round " + std::to_string(round));
    }
  }
}

// Catalogue-shaped bytes: lines that mostly hold `usual` commas, now and then another count, a
// line end other than CR LF, a NUL or a Ctrl-Z, and lines of every length up to a few blocks.
std::string CatalogueLike(std::mt19937& rng, int usual, std::size_t size) {
  std::string bytes;
  while (bytes.size() < size) {
    int commas = usual;
    if (rng() % 12 == 0) commas = static_cast<int>(rng() % 6);
    const std::size_t len = rng() % 8 == 0 ? rng() % 1400 : rng() % 70;
    std::string line(len, 'a');
    for (int c = 0; c < commas && len > 0; ++c) line[rng() % len] = ',';
    for (char& ch : line) {
      if (ch == ',') continue;
      const auto pick = static_cast<unsigned>(rng() % 400);
      ch = pick == 0   ? '\0'
           : pick == 1 ? '\n'
           : pick == 2 ? ','
                       : static_cast<char>('a' + pick % 26);
    }
    const auto end = static_cast<unsigned>(rng() % 20);
    bytes += line + (end == 0 ? "\r" : end == 1 ? "\n\r" : "\r\n");
  }
  if (rng() % 4 == 0) bytes.insert(rng() % (bytes.size() + 1), "\x1a");
  return bytes;
}

// Every level of scan this processor runs, each way of asking, against ReadLine.
TEST(CountedScan, EveryLevelAndRunAgreeWithReadLine) {
  std::mt19937 rng(29);
  const int top = CountedScan::HighestLevel();
  for (int round = 0; round < 120; ++round) {
    const int usual = static_cast<int>(rng() % 5);
    const std::string bytes = CatalogueLike(rng, usual, rng() % 20000);
    const Both slow = Scan(bytes, 0);
    for (int level = 0; level <= top; ++level) {
      for (const Ask ask :
           {Ask{level, -1, 512}, Ask{level, usual, 512}, Ask{level, usual, 512, false},
            Ask{level, usual, 2}, Ask{level, usual + 1, 512}, Ask{level, 40, 512}}) {
        const Both fast = Scan(bytes, 2, 1 << 20, ask);
        ASSERT_EQ(slow.error, fast.error) << round << " level " << level << " usual " << ask.usual;
        ASSERT_EQ(slow.where, fast.where) << round << " level " << level;
        ASSERT_EQ(slow.counts, fast.counts)
            << round << " level " << level << " usual " << ask.usual << " max " << ask.max;
        ASSERT_EQ(slow.last, fast.last) << round << " level " << level << " usual " << ask.usual;
        if (slow.error == 0) {
          ASSERT_EQ(slow.lone, fast.lone)
              << round << " level " << level << " usual " << ask.usual << " max " << ask.max;
        }
        ExpectLoneLfsOfPlainReading(bytes, fast, "round " + std::to_string(round));
      }
      const Both one = Scan(bytes, 1, 1 << 20, Ask{level});
      ASSERT_EQ(slow.counts, one.counts) << round << " level " << level;
      ASSERT_EQ(slow.last, one.last) << round << " level " << level;
      if (slow.error == 0) {
        ASSERT_EQ(slow.lone, one.lone) << round << " level " << level;
      }
    }
  }
}

// A read that fails is made for real, never swept past: the lines before it are handed over and
// the failure comes where ReadLine meets it, whichever block it is.
TEST(CountedScan, AFailingReadIsMetWhereReadLineMeetsIt) {
  std::mt19937 rng(41);
  std::string bytes = CatalogueLike(rng, 2, 300000);
  std::erase(bytes, '\x1a'); // the data must reach every block
  const std::size_t blocks = bytes.size() / 512;
  for (const std::size_t at : {std::size_t{1}, std::size_t{2}, std::size_t{300}, std::size_t{511},
                               std::size_t{512}, std::size_t{513}, blocks - 1}) {
    const Both slow = Scan(bytes, 0, 1 << 20, Ask{99, -1, 7, true, at});
    ASSERT_EQ(75, slow.error) << at;
    for (const Ask ask : {Ask{99, 2, 512, true, at}, Ask{99, 2, 512, false, at}}) {
      const Both fast = Scan(bytes, 2, 1 << 20, ask);
      EXPECT_EQ(slow.error, fast.error) << at;
      EXPECT_EQ(slow.where, fast.where) << at;
      EXPECT_EQ(slow.counts, fast.counts) << at << (ask.ahead ? " ahead" : "");
      ExpectLoneLfsOfPlainReading(bytes, fast, "failing read " + std::to_string(at));
    }
  }
}

// Runs: where they stop, and which of their lines they list. Each run is written as its number
// of lines, then line:count for each listed line.
TEST(CountedScan, RunsListTheUnusualLines) {
  struct Case {
    const char* name;
    std::string bytes;
    int max;
    std::vector<std::string> runs;
  };
  std::string sixtyFour;
  for (int i = 0; i < 32; ++i) sixtyFour += "a,,\r"; // 4 bytes a line, 128 in all
  std::string block;
  for (int i = 0; i < 73; ++i) block += "a,b,c\r\n"; // 511 bytes, then the line into block 2
  const Case cases[] = {
      {"a problem line between good ones",
       "a,b,c\r\nd,e,f,g\r\nh,i,j\r\nk,l,m\r\nx",
       512,
       {"4 1:3", "1 0:0"}},
      {"a problem line first", "a,b\r\nc,d,e\r\nf,g,h\r\nx", 512, {"3 0:1", "1 0:0"}},
      {"too few commas", "a,b,c\r\nab\r\nc,d,e\r\nx", 512, {"3 1:0", "1 0:0"}},
      {"CR-only line ends", "a,b,c\rd,e,f\rg,h,i\rx", 512, {"3", "1 0:0"}},
      {"the last CR of a block goes the one-line way",
       std::string(509, ',') + "\r\n,,\r\n",
       512,
       {"1 0:509", "1"}},
      {"lines of many events in one word", sixtyFour + "x", 512, {"32", "1 0:0"}},
      {"a line into the next block takes the lines read ahead along",
       block + "x,y,z\r\na,b,c\r\na,b,c\r\na,b,c\r\nq",
       512,
       {"73", "4", "1 0:0"}},
      {"lines read ahead list their problem lines",
       block + "x,y,z\r\na,b,c,d\r\ne\r\nf,g,h\r\nq",
       512,
       {"73", "4 1:3 2:0", "1 0:0"}},
      {"a NUL is dropped in what is taken from ahead",
       block + "x,y,z\r\na,b" + std::string(1, '\0') + ",c\r\nd,e,f\r\nq",
       512,
       {"73", "3", "1 0:0"}},
      {"a lone LF and a CR after it stay in the text of lines taken from ahead",
       block + "x,y,z\r\na\n,b\r\nc,d\n\re,f\r\nq",
       512,
       {"73", "3 1:1", "1 0:0"}},
      {"a Ctrl-Z ends what is taken from ahead, and the data",
       block + "x,y,z\r\na,b,c\r\nd\x1a,e\r\nf,g,h\r\n",
       512,
       {"73", "2", "1 0:0"}},
      {"a full list ends what is taken from ahead",
       block + "x,y\r\na\r\nb\r\nc,d,e\r\nq",
       2,
       {"73", "2 0:1 1:0", "2 0:0", "1 0:0"}},
  };
  for (const auto& c : cases) {
    sim::SimMachine m;
    m.disk.WriteFile("CAT.TXT", c.bytes);
    StringSpace strings(1 << 20);
    Str line(strings);
    FileTable files(m.disk);
    files.OpenForReading("cat.txt", 1);
    CountedScan scan(files.Record(1));
    std::vector<std::string> runs;
    std::vector<LineCount> unusual(static_cast<std::size_t>(c.max));
    while (true) {
      const LineRun run = scan.NextLineCounts(RoomOf(line), 2, unusual.data(), c.max);
      if (run.lines == 0) break;
      std::string shown = std::to_string(run.lines);
      for (int k = 0; k < run.unusual; ++k) {
        const LineCount& u = unusual[static_cast<std::size_t>(k)];
        shown += " " + std::to_string(u.line) + ":" + std::to_string(u.count);
      }
      runs.push_back(shown);
    }
    EXPECT_EQ(c.runs, runs) << c.name;
  }
}

// A source that offers nothing read ahead: every block comes by a read.
class NothingAhead final : public ByteSource {
 public:
  explicit NothingAhead(ByteSource& inner) : inner_(inner) {}
  DosResult Read(std::uint8_t* buf, std::uint16_t count, std::uint16_t& got) override {
    return inner_.Read(buf, count, got);
  }

 private:
  ByteSource& inner_;
};

// The counted scan's count of kept LFs over bytes held in memory, read through host reads of
// hostRead bytes (with what they hold ahead offered, or not), at a level of scan, asked for runs
// (as ask says) or line by line.
LoneLfCount ScanLoneLfs(const std::string& bytes, const Ask& ask, std::size_t hostRead,
                        bool byLine) {
  MemoryFile file(bytes);
  MemorySource memory(file, hostRead);
  RangeSource& ranges = memory.Source();
  NothingAhead plain(ranges);
  FileRecord rec(ask.ahead ? static_cast<ByteSource&>(ranges) : plain);
  CountedScan scan(rec, ask.level);
  scan.CountLoneLfs();
  StringSpace strings(1 << 20);
  Str line(strings);
  std::vector<LineCount> unusual(static_cast<std::size_t>(ask.max));
  if (byLine) {
    while (scan.NextLineCount(RoomOf(line)) != CountedScan::kNoLine) {
    }
  } else {
    while (scan.NextLineCounts(RoomOf(line), ask.usual, unusual.data(), ask.max).lines > 0) {
    }
  }
  return scan.LoneLfs();
}

// The LFs kept as text and the lines that hold them, counted where the scan meets them: in the
// sweep's words (in both its loops), line by line, in lines longer than a sweep takes, in a line
// too long, before a Ctrl-Z. Each catalogue comes after lines of every length up to a block and a
// half, so that its bytes fall on every place of a 64-byte word and across blocks and host reads;
// every level of scan, each way of asking, with and without the read-ahead.
TEST(CountedScan, LoneLfsAreCountedWhereverTheyFall) {
  std::string lfShape;
  for (int k = 0; k < 100; ++k) lfShape += "p,q,r\np,q,r\np,q,r\nxx,yy\r\n";
  std::string pairs;
  for (int k = 0; k < 20000; ++k) pairs += "x\n";
  const std::string far(600, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    LoneLfCount lone;
  };
  const Case cases[] = {
      {"none", "a,b,c\r\nd,e,f\r\n", {0, 0}},
      {"one in a line", "a,\nb,c\r\n", {1, 1}},
      {"three in a line", "a\n\n\n,b,c\r\n", {3, 1}},
      {"LF line ends: one line", "a,b,c\nd,e\ng,h,i\n", {3, 1}},
      {"a CR after a kept LF stays, and so does the LF after it", "a\n\r\n\r\nb,,\r\n", {3, 1}},
      {"the LF after a CR that ends a line goes with it; the next is kept",
       "a,b,c\r\n\nd,e\r\n",
       {1, 1}},
      {"a NUL between a CR and a LF", "a,b,c\r" + std::string(1, '\0') + "\nd,e\r\n", {1, 1}},
      {"a NUL between a kept LF and a CR", "a\n" + std::string(1, '\0') + "\rb,c\r\n", {1, 1}},
      {"in a line longer than a sweep takes", far + "\n" + far + "\n" + far + ",,\r\n", {2, 1}},
      {"in a line too long, as far as it is read", pairs + "\r\n", {16383, 1}},
      {"before a Ctrl-Z, and none after it", "a\nb\x1a\nc\r\n", {1, 1}},
      {"in a last line without an end", "a,b,c\r\nx\ny", {1, 1}},
      {"every line a problem line, with lone LFs", lfShape, {300, 100}},
      {"a CR LF after a CR that ends a line", "a,b,c\r\n\r\nx,,\r\n", {0, 0}},
  };
  const int top = CountedScan::HighestLevel();
  for (const Case& c : cases) {
    EXPECT_EQ(c.lone, PlainLoneLfs(c.bytes)) << c.what;
    for (std::size_t shift = 0; shift < 780; shift += shift < 66 ? 1 : shift < 440 ? 61 : 7) {
      // Lines without a LF, the last three bytes (if so many are left) bare CRs.
      std::string bytes;
      for (std::size_t n = shift; n > 0;) {
        const std::size_t line = n >= 4 ? std::min<std::size_t>(n, 100) : 1;
        bytes += line >= 4 ? std::string(line - 4, 'g') + ",,\r\n" : "\r";
        n -= line;
      }
      bytes += c.bytes;
      const std::string at = std::string(c.what) + ", after " + std::to_string(shift) + " bytes";
      for (int level = 0; level <= top; ++level) {
        for (const Ask ask : {Ask{level, 2, 512}, Ask{level, 2, 512, false}, Ask{level, -1, 512},
                              Ask{level, 2, 2}}) {
          for (const std::size_t hostRead : {std::size_t{4096}, std::size_t{1} << 18}) {
            EXPECT_EQ(c.lone, ScanLoneLfs(bytes, ask, hostRead, false))
                << at << " level " << level << " usual " << ask.usual << " max " << ask.max
                << (ask.ahead ? "" : " without the read-ahead") << ", host reads of " << hostRead;
          }
        }
        EXPECT_EQ(c.lone, ScanLoneLfs(bytes, Ask{level}, 4096, true)) << at << " level " << level;
      }
    }
  }
}

TEST(CountedScan, LongLinesFailInTheSameWay) {
  for (std::size_t len : {32766u, 32767u, 40000u}) {
    const std::string bytes = std::string(len, ',') + "\r\nx";
    for (int way : {1, 2}) {
      EXPECT_EQ(Scan(bytes, 0).error, Scan(bytes, way).error) << len;
      EXPECT_EQ(Scan(bytes, 0).where, Scan(bytes, way).where) << len;
      EXPECT_EQ(Scan(bytes, 0).counts, Scan(bytes, way).counts) << len;
    }
  }
  // The same past the first block, where the lines come from what the disk read ahead: a long
  // line there is left to the line-by-line reading, which fails as ReadLine does.
  std::string block;
  for (int i = 0; i < 73; ++i) block += "a,b,c\r\n";
  for (std::size_t len : {1000u, 1100u, 3000u, 32766u, 32767u, 40000u}) {
    const std::string bytes = block + "x," + std::string(len, 'y') + ",z\r\na,b,c\r\n";
    for (std::size_t space : {std::size_t{1} << 20, std::size_t{5000}}) {
      const Both slow = Scan(bytes, 0, space);
      for (const Ask ask : {Ask{99, 2, 512}, Ask{99, 2, 512, false}, Ask{99, -1, 7}}) {
        const Both fast = Scan(bytes, 2, space, ask);
        EXPECT_EQ(slow.error, fast.error) << len << " " << space;
        EXPECT_EQ(slow.where, fast.where) << len << " " << space;
        EXPECT_EQ(slow.counts, fast.counts) << len << " " << space;
      }
    }
  }
  const std::string mid = std::string(3000, 'x') + "\r\n";
  EXPECT_EQ(14, Scan(mid, 1, 4096).error);
  EXPECT_EQ(Scan(mid, 0, 4096).error, Scan(mid, 1, 4096).error);
  EXPECT_EQ(Scan(mid, 0, 4096).error, Scan(mid, 2, 4096).error);
  // Short lines with little room: the sweep gives way to the line-by-line reading, which fails
  // alike.
  std::string shortLines;
  for (int i = 0; i < 200; ++i)
    shortLines += std::string(static_cast<std::size_t>(i), 'y') + "\r\n";
  for (std::size_t space : {300u, 500u, 1500u, 5000u}) {
    EXPECT_EQ(Scan(shortLines, 0, space).error, Scan(shortLines, 2, space).error) << space;
    EXPECT_EQ(Scan(shortLines, 0, space).counts, Scan(shortLines, 2, space).counts) << space;
  }
}

} // namespace
} // namespace vant

#include "checker/reading/reading_rules.h"

namespace vant {
namespace {

// The CRs that end a line, byte by byte as ReadLine meets them (no Ctrl-Z in the bytes).
std::vector<bool> EndingCrs(const std::string& bytes) {
  std::vector<bool> ends(bytes.size(), false);
  bool lastKeptWasLF = false;
  bool afterEnd = false; // the byte before is a CR that ended a line
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char b = bytes[i];
    const bool wasAfterEnd = afterEnd;
    afterEnd = false;
    if (b == '\0') continue;
    if (b == '\n') {
      lastKeptWasLF = !wasAfterEnd; // consumed with the CR before, or kept
    } else if (b == '\r') {
      ends[i] = !lastKeptWasLF;
      afterEnd = ends[i];
      lastKeptWasLF = false;
    } else {
      lastKeptWasLF = false;
    }
  }
  return ends;
}

// The masks give the line ends of the rules over any mix of CR, LF and NUL, word after word.
TEST(ReadingMasks, LineEndsAreThoseOfTheRules) {
  std::mt19937 rng(53);
  const char alphabet[] = {'\r', '\n', '\0', 'a'};
  for (int round = 0; round < 3000; ++round) {
    const std::size_t words = 1 + rng() % 4;
    const unsigned mix = rng() % 8; // some rounds without one of the bytes
    std::string bytes(words * 64, 'a');
    for (char& c : bytes) {
      c = alphabet[rng() % 4];
      if ((mix & 1) != 0 && c == '\0') c = 'a';
      if ((mix & 2) != 0 && c == 'a') c = '\n';
    }
    const std::vector<bool> expected = EndingCrs(bytes);
    ReadingCarry carry;
    for (std::size_t w = 0; w < words; ++w) {
      WordMasks m;
      for (unsigned i = 0; i < 64; ++i) {
        const char c = bytes[w * 64 + i];
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (c == '\r') m.crs |= bit;
        if (c == '\n') m.lfs |= bit;
        if (c == '\0') m.nuls |= bit;
      }
      const std::uint64_t ends = LineEnds(m, carry);
      for (unsigned i = 0; i < 64; ++i) {
        ASSERT_EQ(expected[w * 64 + i], ((ends >> i) & 1) != 0)
            << round << " byte " << w * 64 + i << " of " << testing::PrintToString(bytes);
      }
    }
  }
}

// Catalogues of one shape throughout, as old tools and Unix tools leave them: a NUL in every
// line, every fourth line end a lone LF, LF CR pairs, CR-only ends, NULs around the line ends,
// long lines, every line a problem line, and a Ctrl-Z somewhere.
std::string ShapeLike(std::mt19937& rng, int shape, std::size_t size) {
  std::string bytes;
  const std::string nul(1, '\0');
  for (int n = 0; bytes.size() < size; ++n) {
    std::string line = rng() % 8 == 0 ? "a,b,c,d" : "p,q,r";
    switch (shape) {
      case 0: // a NUL in every line
        line.insert(rng() % (line.size() + 1), nul);
        line += "\r\n";
        break;
      case 1: // every fourth line end a lone LF
        line += n % 4 == 3 ? "\r\n" : "\n";
        break;
      case 2: // LF CR pairs, and runs of LFs before a CR
        line += rng() % 3 == 0 ? "\n\r" : rng() % 2 == 0 ? "\n\n\r\r\n" : "\r\n";
        break;
      case 3: // CR-only line ends
        line += "\r";
        break;
      case 4: // NULs around and between the line-end bytes
        line += std::string(rng() % 2, '\0') + (rng() % 2 ? "\n" : "") +
                std::string(rng() % 2, '\0') + "\r" + std::string(rng() % 2, '\0') +
                (rng() % 2 ? "\n" : "");
        break;
      case 5: // long lines, now and then longer than a sweep takes
        line = std::string(rng() % 1500, 'y') + ",," + std::string(rng() % 600, 'z') + "\r\n";
        break;
      default: // every line a problem line
        line = std::string(rng() % 4, ',') + "x\r\n";
        break;
    }
    bytes += line;
  }
  if (rng() % 3 == 0) bytes.insert(rng() % (bytes.size() + 1), "\x1a");
  return bytes;
}

// Every shape at every level of scan this processor runs, each way of asking, against ReadLine:
// the counts, the last line's text and any failure.
TEST(CountedScan, EveryShapeAgreesWithReadLine) {
  std::mt19937 rng(61);
  const int top = CountedScan::HighestLevel();
  for (int round = 0; round < 42; ++round) {
    const int shape = round % 7;
    const std::string bytes = ShapeLike(rng, shape, 2000 + rng() % 40000);
    const Both slow = Scan(bytes, 0);
    for (int level = 0; level <= top; ++level) {
      for (const Ask ask : {Ask{level, 2, 512}, Ask{level, 2, 3}, Ask{level, -1, 512},
                            Ask{level, 2, 512, false}, Ask{level, 0, 512}}) {
        const Both fast = Scan(bytes, 2, 1 << 20, ask);
        ASSERT_EQ(slow.error, fast.error) << round << " level " << level;
        ASSERT_EQ(slow.where, fast.where) << round << " level " << level;
        ASSERT_EQ(slow.counts, fast.counts) << round << " level " << level << " max " << ask.max;
        ASSERT_EQ(slow.last, fast.last) << round << " level " << level << " usual " << ask.usual;
        ExpectLoneLfsOfPlainReading(bytes, fast, "shape round " + std::to_string(round));
      }
    }
  }
}

} // namespace
} // namespace vant

namespace vant {
namespace {

// A failure names the call the line-by-line reading meets it in: AtEndOfFile while a line's
// first byte is looked for, ReadLine inside a line, for the byte after a CR and for a line that
// is too long. The reference reading and every way and level of scan side by side.
TEST(CountedScan, AFailureNamesTheCallThatMeetsIt) {
  auto lines = [](std::size_t length, std::size_t count, const std::string& end) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
      out += "a," + std::string(length - 4 - end.size(), 'b') + ",c" + end;
    return out;
  };
  const std::string a1533(1533, 'a');
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t failAt; // the read (block) that fails, 0 for none
    std::size_t space;
    int error;
    const char* where;
  };
  const Case cases[] = {
      // Block 3 begins at byte 1536.
      {"a line's first byte begins the failing block", lines(32, 200, "\r\n"), 3, 1 << 20, 75,
       "AtEndOfFile"},
      {"a line spans into the failing block", lines(25, 200, "\r\n"), 3, 1 << 20, 75, "ReadLine"},
      {"a CR is the last byte before the failing block", a1533 + ",,\r\nx,y,z\r\n", 3, 1 << 20, 75,
       "ReadLine"},
      {"CR LF are the last bytes before the failing block", a1533 + ",\r\nx,y,z\r\n", 3, 1 << 20,
       75, "AtEndOfFile"},
      {"a lone LF is the last byte before the failing block",
       lines(32, 47, "\r\n") + std::string(31, 'q') + "\n" + lines(32, 50, "\r\n"), 3, 1 << 20, 75,
       "ReadLine"},
      {"a line of NULs runs to the end of the block before the failing one",
       lines(32, 47, "\r\n") + "p,q,r\r\n" + std::string(25, '\0') + lines(32, 50, "\r\n"), 3,
       1 << 20, 75, "ReadLine"},
      {"a line's first byte begins the second block", lines(32, 200, "\r\n"), 1, 1 << 20, 75,
       "AtEndOfFile"},
      {"a line spans into the second block", lines(25, 200, "\r\n"), 1, 1 << 20, 75, "ReadLine"},
      {"a line too long", lines(32, 100, "\r\n") + std::string(40000, 'x') + "\r\n", 0, 1 << 20, 5,
       "ReadLine"},
      {"a line too long for the string space", lines(32, 100, "\r\n") + std::string(3000, 'x'), 0,
       4096, 14, "ReadLine"},
  };
  const int top = CountedScan::HighestLevel();
  for (const Case& c : cases) {
    const Both slow = Scan(c.bytes, 0, c.space, Ask{99, -1, 7, true, c.failAt});
    EXPECT_EQ(c.error, slow.error) << c.name;
    EXPECT_EQ(c.where, slow.where) << c.name;
    for (int level = 0; level <= top; ++level) {
      for (const bool ahead : {true, false}) {
        for (const int way : {1, 2}) {
          const Both fast = Scan(c.bytes, way, c.space, Ask{level, 2, 512, ahead, c.failAt});
          EXPECT_EQ(slow.error, fast.error) << c.name << " level " << level << " way " << way;
          EXPECT_EQ(slow.where, fast.where) << c.name << " level " << level << " way " << way;
          EXPECT_EQ(slow.counts, fast.counts) << c.name << " level " << level << " way " << way;
          ExpectLoneLfsOfPlainReading(c.bytes, fast, c.name);
        }
      }
    }
  }
}

// Random catalogues of every shape with a read failing somewhere: the same error, in the same
// call, after the same lines.
TEST(CountedScan, RandomFailuresNameTheSameCalls) {
  std::mt19937 rng(67);
  for (int round = 0; round < 60; ++round) {
    std::string bytes =
        round % 2 == 0 ? ShapeLike(rng, round % 7, 30000) : CatalogueLike(rng, 2, 30000);
    std::erase(bytes, '\x1a');
    const std::size_t at = 1 + rng() % (bytes.size() / 512);
    const Both slow = Scan(bytes, 0, 1 << 20, Ask{99, -1, 7, true, at});
    for (const Ask ask :
         {Ask{99, 2, 512, true, at}, Ask{99, 2, 512, false, at}, Ask{1, 2, 512, true, at}}) {
      const Both fast = Scan(bytes, 2, 1 << 20, ask);
      ASSERT_EQ(slow.error, fast.error) << round;
      ASSERT_EQ(slow.where, fast.where) << round << " at " << at;
      ASSERT_EQ(slow.counts, fast.counts) << round;
      ExpectLoneLfsOfPlainReading(bytes, fast, "random failure " + std::to_string(round));
    }
  }
}

} // namespace
} // namespace vant

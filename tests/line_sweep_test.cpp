
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "checker/file_table.h"
#include "checker/reading/counted_scan.h"
#include "platform/posix/posix_disk.h"
#include "platform/sim/scratch_dir.h"
#include "support/count.h"

namespace vant {
namespace {

// A scratch directory with one file in it.
class Scratch {
 public:
  Scratch() { dir_ = vant::sim::MakeScratchDir("vantorellis-ahead"); }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// The whole file through the disk's 512-byte reads, now and then through what it holds ahead.
std::string ReadThrough(PosixDisk& disk, const std::string& name, bool useAhead) {
  std::uint16_t handle = 0;
  EXPECT_FALSE(disk.OpenForRead(name, handle).carry);
  std::string out;
  std::uint8_t buf[512];
  for (int round = 0;; ++round) {
    if (useAhead && round % 3 == 1) {
      const Disk::Ahead ahead = disk.ReadAhead(handle, 512);
      // Taken in whole blocks, or all of it.
      std::size_t take = ahead.size / 2 / 512 * 512;
      if (ahead.size < 1024) take = ahead.size;
      out.append(reinterpret_cast<const char*>(ahead.data), take);
      disk.TakeAhead(handle, 512, take);
      continue;
    }
    std::uint16_t got = 0;
    EXPECT_FALSE(disk.Read(handle, buf, 512, got).carry);
    if (got == 0) break;
    out.append(reinterpret_cast<const char*>(buf), got);
  }
  EXPECT_FALSE(disk.Close(handle).carry);
  return out;
}

// What the disk shows of the host reads it made, taken in whole blocks or all at once and mixed
// with plain reads, is the file as it is, at every size around the host read's.
TEST(ReadAhead, WhatTheDiskHoldsAheadIsTheFile) {
  constexpr std::size_t kHost = PosixDisk::kHostRead;
  Scratch scratch;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, kHost - 1, kHost, kHost + 1,
                                 3 * kHost, 5 * kHost + 1234}) {
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
    scratch.Write("DATA.BIN", bytes);
    for (const bool useAhead : {true, false}) {
      PosixDisk disk(scratch.Dir(), scratch.Dir());
      EXPECT_EQ(bytes, ReadThrough(disk, "DATA.BIN", useAhead))
          << size << (useAhead ? " ahead" : "");
    }
  }
}

// A few MiB of one shape of catalogue: a NUL in lines, lone LFs, LF CR pairs, CR-only ends,
// lines around the sweep's limit, or every line a problem line.
std::string ShapeOfSize(int shape, std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes;
  for (int n = 0; bytes.size() < size; ++n) {
    std::string line = rng() % 50 == 0 ? "a,b,c,d" : "pp,qqqqqq,rrrrrrrrrrrrrrrrrrrr";
    switch (shape) {
      case 0:
        line.insert(rng() % (line.size() + 1), 1, '\0');
        line += "\r\n";
        break;
      case 1:
        line += n % 4 == 3 ? "\r\n" : "\n";
        break;
      case 2:
        line += n % 4 == 3 ? "\r\n" : "\n\r";
        break;
      case 3:
        line += "\r";
        break;
      case 4:
        line = std::string(900 + rng() % 300, 'y') + ",," + "\r\n";
        break;
      default:
        line = std::string(rng() % 2 ? 1 : 3, ',') + "\r\n";
        break;
    }
    bytes += line;
  }
  return bytes;
}

// Through the real disk, whose host reads of 256 KiB the sweeps cross: every shape at every level
// of scan this processor runs gives ReadLine's counts and last line.
TEST(ReadAhead, EveryShapeThroughTheRealDiskAgreesWithReadLine) {
  Scratch scratch;
  for (int shape = 0; shape < 6; ++shape) {
    const std::string bytes =
        ShapeOfSize(shape, 3 * PosixDisk::kHostRead + 777, static_cast<unsigned>(70 + shape));
    scratch.Write("CAT.TXT", bytes);
    auto read = [&](int level) {
      PosixDisk disk(scratch.Dir(), scratch.Dir());
      StringSpace strings(1 << 20);
      Str line(strings);
      FileTable files(disk);
      std::vector<int> counts;
      files.OpenForReading("cat.txt", 1);
      if (level < 0) {
        while (files.AtEndOfFile(1) == 0) {
          files.ReadLine(1, line);
          counts.push_back(CountOccurrences(line.View(), ","));
        }
      } else {
        CountedScan scan(files.Record(1), level);
        const std::size_t room = strings.Free() + line.Size();
        LineCount unusual[512];
        for (LineRun run; (run = scan.NextLineCounts(room, 2, unusual, 512)).lines != 0;) {
          const std::size_t first = counts.size();
          counts.insert(counts.end(), static_cast<std::size_t>(run.lines), 2);
          for (int k = 0; k < run.unusual; ++k) {
            counts[first + static_cast<std::size_t>(unusual[k].line)] = unusual[k].count;
          }
        }
        std::string last;
        scan.TakeLastLine(last);
        line.Assign(last, Site::current());
      }
      files.CloseAll();
      return std::make_pair(counts, std::string(line.View()));
    };
    const auto expected = read(-1);
    ASSERT_GT(expected.first.size(), 500u) << shape;
    const int top = CountedScan::HighestLevel();
    for (int level = 0; level <= top; ++level) {
      const auto got = read(level);
      EXPECT_EQ(expected.first, got.first) << "shape " << shape << " level " << level;
      EXPECT_EQ(expected.second, got.second) << "shape " << shape << " level " << level;
    }
  }
}

// The LFs kept as text in the lines that lie wholly in bytes[0, upTo), put plainly (a LF stays
// unless a CR that ends a line is right before it, a CR right after a kept LF stays too, NULs
// aside), the first line holding `before` of them before the bytes.
LoneLfCount PlainKeptLfs(const std::string& bytes, std::size_t upTo, int before) {
  LoneLfCount count{before, 0};
  bool lineHasLf = before > 0;
  bool lastLf = false;
  for (std::size_t i = 0; i < upTo; ++i) {
    const char b = bytes[i];
    if (b == '\0') continue;
    if (b == '\r' && !lastLf) {
      count.lines += lineHasLf ? 1 : 0;
      lineHasLf = false;
      if (i + 1 < upTo && bytes[i + 1] == '\n') ++i;
      continue;
    }
    lastLf = b == '\n';
    if (lastLf) {
      ++count.lfs;
      lineHasLf = true;
    }
  }
  return count;
}

// The sweep's loop for words with lone LFs takes its own short way through the rules: on any
// mix of the bytes the rules look at, it must give what the other loop gives, whose words with
// lone LFs take the rules in full; and where they count the LFs kept as text (the first counting
// them after it, the second as it goes), the same count, that of the lines taken.
void ExpectBothLoopsAgree(decltype(ScanKernels::sweep) sweep) {
  std::mt19937 rng(71);
  // Mostly text and commas, so that lines hold two commas often enough to be usual.
  const char alphabet[] = {'a', 'a', 'a', ',', ',', '\r', '\n', '\n', '\0'};
  std::uint64_t order[3] = {};
  for (int phase = 0; phase < 3; ++phase) {
    for (int i = 0; i < 64; ++i) {
      if ((i + phase) % 3 != 2) order[phase] |= std::uint64_t{1} << i;
    }
  }
  int loneLfSweeps = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string bytes(1 + rng() % 700, 'a');
    const unsigned mix = rng() % 4; // some rounds without NULs, some with a Ctrl-Z
    for (char& c : bytes) {
      c = alphabet[rng() % sizeof alphabet];
      if ((mix & 1) != 0 && c == '\0') c = 'a';
    }
    if ((mix & 2) != 0) bytes[rng() % bytes.size()] = '\x1a';
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const int max = 1 + static_cast<int>(rng() % 12);
    LineSoFar start;
    start.carried = rng() % 3;
    start.counted = static_cast<int>(rng() % 3);
    if (start.carried > 0) start.loneLfs = static_cast<int>(rng() % 2);
    std::vector<LineCount> plain(12);
    std::vector<LineCount> lone(12);
    for (const std::uint64_t* ord :
         {static_cast<const std::uint64_t*>(order), static_cast<const std::uint64_t*>(nullptr)}) {
      const Span a = sweep(data, bytes.size(), ',', start, 2, ord, plain.data(), max, false, false);
      const Span b = sweep(data, bytes.size(), ',', start, 2, ord, lone.data(), max, true, false);
      const std::string what = testing::PrintToString(bytes);
      ASSERT_EQ(a.lines, b.lines) << round << " " << what;
      ASSERT_EQ(a.unusual, b.unusual) << round << " " << what;
      ASSERT_EQ(a.lastCr, b.lastCr) << round << " " << what;
      ASSERT_EQ(a.prevCr, b.prevCr) << round << " " << what;
      ASSERT_EQ(a.metLoneLfs, b.metLoneLfs) << round << " " << what;
      for (std::size_t i = 0; i < static_cast<std::size_t>(a.unusual); ++i) {
        ASSERT_EQ(plain[i].line, lone[i].line) << round << " " << what;
        ASSERT_EQ(plain[i].count, lone[i].count) << round << " " << what;
      }
      if (b.metLoneLfs && b.lines > 0) ++loneLfSweeps;
      for (const bool loneLfs : {false, true}) {
        const Span c =
            sweep(data, bytes.size(), ',', start, 2, ord, lone.data(), max, loneLfs, true);
        ASSERT_EQ(a.lines, c.lines) << round << " " << what;
        ASSERT_EQ(a.lastCr, c.lastCr) << round << " " << what;
        if (c.lines == 0) continue;
        const std::size_t upTo = c.lastCr + 1 + (bytes[c.lastCr + 1] == '\n' ? 1 : 0);
        const LoneLfCount plainCount = PlainKeptLfs(bytes, upTo, start.loneLfs);
        ASSERT_EQ(plainCount.lfs, c.loneLfs)
            << round << (loneLfs ? " loop for lone LFs " : " ") << what;
        ASSERT_EQ(plainCount.lines, c.loneLfLines)
            << round << (loneLfs ? " loop for lone LFs " : " ") << what;
      }
    }
  }
  // The rounds must reach lines after lone LFs, or the comparison shows nothing.
  EXPECT_GT(loneLfSweeps, 1000);
}

// Both loops at every level of scan that sweeps.
TEST(LineSweep, BothLoopsTakeTheSameLines) {
  int levels = 0;
  for (int level = 0; level <= CountedScan::HighestLevel(); ++level) {
    const auto sweep = CountedScan::KernelsOf(level).sweep;
    if (sweep == nullptr) continue;
    ++levels;
    SCOPED_TRACE(level);
    ExpectBothLoopsAgree(sweep);
  }
  if (levels == 0) GTEST_SKIP() << "no level of scan sweeps on this processor";
}

} // namespace
} // namespace vant


#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "checker/file_table.h"
#include "platform/posix/posix_disk.h"
#include "support/count.h"
#include "tests/seams.h"

namespace vant {
namespace {

// A scratch directory with one file in it.
class Scratch {
 public:
  Scratch() {
    char tmpl[] = "/tmp/vantorellis-ahead-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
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
        FileTableForTest::UseScanLevel(files, level);
        FileTable::LineCount unusual[512];
        for (FileTable::LineRun run;
             (run = files.NextLineCounts(1, line, 2, unusual, 512)).lines != 0;) {
          const std::size_t first = counts.size();
          counts.insert(counts.end(), static_cast<std::size_t>(run.lines), 2);
          for (int k = 0; k < run.unusual; ++k) {
            counts[first + static_cast<std::size_t>(unusual[k].line)] = unusual[k].count;
          }
        }
        files.TakeLastLine(1, line);
      }
      files.CloseAll();
      return std::make_pair(counts, std::string(line.View()));
    };
    const auto expected = read(-1);
    ASSERT_GT(expected.first.size(), 500u) << shape;
    const int top = [] {
      PosixDisk disk;
      return FileTableForTest::ScanLevel(FileTable(disk));
    }();
    for (int level = 0; level <= top; ++level) {
      const auto got = read(level);
      EXPECT_EQ(expected.first, got.first) << "shape " << shape << " level " << level;
      EXPECT_EQ(expected.second, got.second) << "shape " << shape << " level " << level;
    }
  }
}

} // namespace
} // namespace vant

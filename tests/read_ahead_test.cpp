#include "platform/posix/read_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/posix/posix_disk.h"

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

TEST(ReadAhead, FilesReadInTheBackgroundComeOutAsTheyAre) {
  constexpr std::size_t kHost = PosixDisk::kHostRead;
  Scratch scratch;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, kHost, kHost + 1, 3 * kHost,
                                 5 * kHost + 1234, 12 * kHost + 511}) {
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
    scratch.Write("DATA.BIN", bytes);
    for (const bool background : {true, false}) {
      for (const bool useAhead : {true, false}) {
        PosixDisk disk(scratch.Dir(), scratch.Dir());
        disk.ReadInBackground(background);
        EXPECT_EQ(bytes, ReadThrough(disk, "DATA.BIN", useAhead))
            << size << (background ? " background" : "") << (useAhead ? " ahead" : "");
      }
    }
  }
}

TEST(ReadAhead, ClosingWhileReadsAreUnderWayOrWaiting) {
  // A file far longer than the reads kept ahead: closed after one block, and after a few host
  // reads; the reads ahead stop and nothing hangs.
  constexpr std::size_t kHost = PosixDisk::kHostRead;
  Scratch scratch;
  scratch.Write("BIG.BIN", RandomBytes(40 * kHost, 7));
  for (const std::size_t blocks : {1u, 600u, 2000u}) {
    PosixDisk disk(scratch.Dir(), scratch.Dir());
    std::uint16_t handle = 0;
    ASSERT_FALSE(disk.OpenForRead("BIG.BIN", handle).carry);
    std::uint8_t buf[512];
    for (std::size_t i = 0; i < blocks; ++i) {
      std::uint16_t got = 0;
      ASSERT_FALSE(disk.Read(handle, buf, 512, got).carry);
      ASSERT_EQ(512, got);
    }
    EXPECT_FALSE(disk.Close(handle).carry);
  }
}

TEST(ReadAhead, TheReadsInOrderTheirEndAndTheirFailures) {
  Scratch scratch;
  const std::string bytes = RandomBytes(3 * 4096 + 100, 3);
  const int fd = ::open(scratch.Write("F", bytes).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    HostReadAhead ahead(fd, 0, 4096, 2);
    std::vector<std::uint8_t> buf;
    ssize_t n = 0;
    int err = 0;
    // Not the next read: refused, and the reads are still there.
    EXPECT_FALSE(ahead.Take(4096, buf, n, err));
    for (std::uint64_t at = 0; at < bytes.size(); at += 4096) {
      ASSERT_TRUE(ahead.Take(at, buf, n, err)) << at;
      const std::size_t want = std::min<std::size_t>(4096, bytes.size() - at);
      ASSERT_EQ(static_cast<ssize_t>(want), n);
      EXPECT_EQ(0, err);
      EXPECT_EQ(bytes.substr(at, want), std::string(buf.begin(), buf.begin() + n));
    }
    // A short read was the last one made.
    EXPECT_FALSE(ahead.Take(bytes.size(), buf, n, err));
  }
  {
    // From an offset, in reads that end exactly at the end: the last read made is the empty one.
    HostReadAhead ahead(fd, 4096, 4096, 8);
    std::vector<std::uint8_t> buf;
    ssize_t n = 0;
    int err = 0;
    ASSERT_TRUE(ahead.Take(4096, buf, n, err));
    EXPECT_EQ(4096, n);
    ASSERT_TRUE(ahead.Take(8192, buf, n, err));
    ASSERT_TRUE(ahead.Take(12288, buf, n, err));
    EXPECT_EQ(100, n);
    EXPECT_FALSE(ahead.Take(12388, buf, n, err));
  }
  ::close(fd);
  // A read that fails is handed over with its errno, and is the last.
  const int dirFd = ::open(scratch.Dir().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dirFd, 0);
  {
    HostReadAhead ahead(dirFd, 0, 4096, 2);
    std::vector<std::uint8_t> buf;
    ssize_t n = 0;
    int err = 0;
    ASSERT_TRUE(ahead.Take(0, buf, n, err));
    EXPECT_EQ(-1, n);
    EXPECT_EQ(EISDIR, err);
    EXPECT_FALSE(ahead.Take(0, buf, n, err));
  }
  ::close(dirFd);
}

} // namespace
} // namespace vant

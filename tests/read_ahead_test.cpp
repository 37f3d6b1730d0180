
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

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

} // namespace
} // namespace vant

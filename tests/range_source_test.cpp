#include "platform/range_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "memory_ranges.h"

namespace vant {
namespace {

// A file read front to back through a RangeSource: the host reads it made (their offsets), the
// bytes it delivered and how the reading ended.
struct Reading {
  std::vector<std::uint64_t> reads;
  std::string bytes;
  bool failed = false;
};

Reading ReadAll(MemoryFile& file, std::size_t bufferSize) {
  Reading r;
  file.beforeRead = [&r](std::uint64_t offset, std::size_t, std::string&) {
    r.reads.push_back(offset);
  };
  MemorySource memory(file, bufferSize);
  RangeSource& source = memory.Source();
  std::uint8_t buf[64];
  while (true) {
    std::uint16_t got = 0;
    const DosResult result = source.Read(buf, sizeof buf, got);
    if (result.carry) {
      r.failed = true;
      break;
    }
    if (got == 0) break;
    r.bytes.append(reinterpret_cast<const char*>(buf), got);
  }
  file.beforeRead = nullptr;
  return r;
}

// A read that stops short where the file ends is its end: no read follows to confirm it. Any
// other short read (before a bad region) or a full one is followed by the next, which tells.
TEST(RangeSource, ReadsOnUntilAReadEndsWhereTheFileDoes) {
  struct Case {
    const char* what;
    std::size_t size;
    std::size_t bufferSize;
    std::uint64_t badFrom;
    std::vector<std::uint64_t> reads;
    std::size_t delivered;
    bool failed;
  };
  constexpr std::uint64_t kNone = ~std::uint64_t{0};
  const Case cases[] = {
      {"smaller than a read", 10, 16, kNone, {0}, 10, false},
      {"a read and a short one", 20, 16, kNone, {0, 16}, 20, false},
      {"exactly a read", 16, 16, kNone, {0, 16}, 16, false},
      {"exactly two reads", 32, 16, kNone, {0, 16, 32}, 32, false},
      {"empty", 0, 16, kNone, {0}, 0, false},
      {"short before a bad region", 10, 16, 6, {0, 6}, 6, true},
      {"bad from a read's start", 20, 16, 16, {0, 16}, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFile file(std::string(c.size, 'x'));
    file.badFrom = c.badFrom;
    const Reading r = ReadAll(file, c.bufferSize);
    EXPECT_EQ(r.reads, c.reads);
    EXPECT_EQ(r.bytes.size(), c.delivered);
    EXPECT_EQ(r.failed, c.failed);
  }
}

// A file that grows while it is read (its size at the open stays 20) is read as far as each read
// finds it: a short read that ends past that size is no end, nor one that ends before it, and
// only a read that finds nothing ends the data.
TEST(RangeSource, AFileThatGrowsIsReadAsFarAsEachReadFindsIt) {
  struct Growth {
    std::uint64_t before; // the read at this offset finds the file grown
    std::size_t by;       // by so many bytes
  };
  struct Case {
    const char* what;
    std::vector<Growth> growths;
    std::vector<std::uint64_t> reads;
    std::size_t delivered;
  };
  const Case cases[] = {
      {"grown before a full read", {{16, 30}}, {0, 16, 32, 48, 50}, 50},
      {"grown twice, past a short read past the size",
       {{16, 20}, {40, 5}},
       {0, 16, 32, 40, 45},
       45},
      {"grown after the short read at the size", {{20, 7}}, {0, 16}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFile file(std::string(20, 'a'));
    std::vector<std::uint64_t> reads;
    file.beforeRead = [&](std::uint64_t offset, std::size_t, std::string& bytes) {
      reads.push_back(offset);
      for (const Growth& g : c.growths) {
        if (g.before == offset) bytes += std::string(g.by, 'b');
      }
    };
    MemorySource memory(file, 16);
    std::string got;
    std::uint8_t buf[64];
    std::uint16_t n = 0;
    while (!memory.Source().Read(buf, sizeof buf, n).carry && n > 0) {
      got.append(reinterpret_cast<const char*>(buf), n);
    }
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(got.size(), c.delivered);
    EXPECT_EQ(got, file.Bytes().substr(0, c.delivered));
  }
}

} // namespace
} // namespace vant

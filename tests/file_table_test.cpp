#include "checker/file_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/program_end.h"
#include "platform/sim/sim_machine.h"

namespace vant {
namespace {

// The lines of a catalogue as the check would read them, or the error that stopped it.
struct Reading {
  std::vector<std::string> lines;
  int error = 0;
};

Reading ReadAll(const std::string& bytes, std::size_t space = 1 << 20,
                sim::SimDisk* faults = nullptr) {
  sim::SimMachine local;
  sim::SimDisk& disk = faults != nullptr ? *faults : local.disk;
  ConsoleCriticalHandler handler;
  disk.SetCriticalHandler(&handler);
  disk.WriteFile("CAT.TXT", bytes);
  StringSpace strings(space);
  Str line(strings);
  FileTable files(disk);
  Reading out;
  try {
    files.OpenForReading("cat.txt", 1);
    while (files.AtEndOfFile(1) == 0) {
      files.ReadLine(1, line);
      out.lines.emplace_back(line.View());
    }
  } catch (const RuntimeError& e) {
    out.error = e.error;
  }
  disk.SetCriticalHandler(nullptr);
  return out;
}

TEST(ReadingRules, TableOfBytesAndLines) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string z(1, '\x1a');
  const std::string nul(1, '\0');
  const Case cases[] = {
      {"", {}},
      {z + "p,q,r\r\n", {}},
      {"p,q,r\r\ns,t,u\r\n", {"p,q,r", "s,t,u"}},
      {"p,q,r\r\ns,t,u", {"p,q,r", "s,t,u"}},
      {"p,q,r\r\n" + z, {"p,q,r"}},
      {"p,q,r\rs,t,u\r", {"p,q,r", "s,t,u"}},
      {"p,q,r\r\n\r\ns,t,u\r\n", {"p,q,r", "", "s,t,u"}},
      {"p,q,r\ns,t,u\n", {"p,q,r\ns,t,u\n"}},
      {"p,q\n\rr\r\n", {"p,q\n\rr"}},
      {"p,q" + z + ",r\r\n", {"p,q"}},
      {"p," + nul + ",q\r\n", {"p,,q"}},
      {"a\n\r\rb\r", {"a\n\r", "b"}},
      {"a\n" + nul + "\rb\r", {"a\n\rb"}},
      {"a\r" + nul + "\nb\r", {"a", "\nb"}},
      {"a\r" + z + "b", {"a"}},
      {"\r", {""}},
      {"\n", {"\n"}},
      {"\t\x01\x80\xff\"q\"\r\n", {"\t\x01\x80\xff\"q\""}},
  };
  for (const auto& c : cases) {
    const Reading r = ReadAll(c.bytes);
    EXPECT_EQ(0, r.error) << testing::PrintToString(c.bytes);
    EXPECT_EQ(c.lines, r.lines) << testing::PrintToString(c.bytes);
  }
}

TEST(ReadingRules, BlockBoundaries) {
  const std::string a510(510, 'a');
  const std::string a511(511, 'a');
  const std::string a512(512, 'a');
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // A CR as the last byte of the first block, its LF first of the second.
      {a511 + "\r\nb\r\n", {a511, "b"}},
      // A CR at the end of a block and of the file.
      {a511 + "\r", {a511}},
      // A CR ending a block, then a line that starts the next.
      {a511 + "\rb", {a511, "b"}},
      // NUL and Ctrl-Z as the first byte of the second block.
      {a512 + std::string(1, '\0') + "b\r\n", {a512 + "b"}},
      {a512 + "\x1a" + "b\r\n", {a512}},
      // A LF ending a block, a CR starting the next: the CR stays in the text.
      {a511 + "\n\rb\r", {a511 + "\n\rb"}},
      // CR LF as the last two bytes of a block.
      {a510 + "\r\n" + "c\r\n", {a510, "c"}},
  };
  for (const auto& c : cases) {
    const Reading r = ReadAll(c.bytes);
    EXPECT_EQ(0, r.error) << c.bytes.size();
    EXPECT_EQ(c.lines, r.lines) << c.bytes.size();
  }
}

TEST(ReadingRules, LongestLineAndBeyond) {
  const std::string ok(32766, ',');
  Reading r = ReadAll(ok + "\r\nx\r\n");
  EXPECT_EQ(0, r.error);
  ASSERT_EQ(2u, r.lines.size());
  EXPECT_EQ(ok, r.lines[0]);
  r = ReadAll(std::string(32767, 'x') + "\r\n");
  EXPECT_EQ(5, r.error);
  r = ReadAll(std::string(40000, 'x'));
  EXPECT_EQ(5, r.error);
  // With little string space the joined pieces run out of room first.
  r = ReadAll(std::string(3000, 'x') + "\r\n", 4096);
  EXPECT_EQ(14, r.error);
  r = ReadAll(std::string(1000, 'x') + "\r\n", 4096);
  EXPECT_EQ(0, r.error);
}

TEST(FileOperations, NumbersAndEndOfData) {
  sim::SimMachine m;
  m.disk.WriteFile("A.TXT", "x\r\n");
  FileTable files(m.disk);
  StringSpace strings(1 << 16);
  Str line(strings);
  auto error = [&](const std::function<void()>& op) {
    try {
      op();
    } catch (const RuntimeError& e) {
      return e.error;
    }
    return 0;
  };
  EXPECT_EQ(52, error([&] { files.OpenForReading("a.txt", 0); }));
  EXPECT_EQ(52, error([&] { files.OpenForReading("a.txt", 256); }));
  EXPECT_EQ(0, error([&] { files.OpenForReading("a.txt", 255); }));
  EXPECT_EQ(55, error([&] { files.OpenForReading("a.txt", 255); }));
  EXPECT_EQ(0, error([&] { files.ReadLine(255, line); }));
  EXPECT_EQ("x", line.View());
  EXPECT_EQ(-1, files.AtEndOfFile(255));
  EXPECT_EQ(62, error([&] { files.ReadLine(255, line); }));
  files.CloseAll();
  EXPECT_FALSE(files.IsOpen(255));
}

TEST(FileOperations, ReadFailuresAndDeviceFailures) {
  struct Case {
    std::optional<CriticalKind> critical;
    std::uint16_t dosError;
    int expected;
  };
  const Case cases[] = {
      {std::nullopt, 5, 75},
      {std::nullopt, 6, 75},
      {std::nullopt, 32, 70},
      {std::nullopt, 33, 70},
      {CriticalKind::kSharingViolation, 0, 70},
      {CriticalKind::kDriveNotReady, 0, 71},
      {CriticalKind::kUnknownMedium, 0, 72},
      {CriticalKind::kUnitNotFound, 0, 68},
      {CriticalKind::kGeneralFailure, 0, 57},
  };
  for (const auto& c : cases) {
    sim::SimMachine m;
    m.disk.readFault = sim::SimDisk::ReadFault{1, c.critical, c.dosError};
    const Reading r = ReadAll(std::string(600, 'a') + "\r\nb,c\r\n", 1 << 20, &m.disk);
    EXPECT_EQ(c.expected, r.error) << c.dosError;
    EXPECT_TRUE(r.lines.empty()); // the failing read was the second block of the first line
  }
}

} // namespace
} // namespace vant

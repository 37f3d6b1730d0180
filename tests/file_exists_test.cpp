/*
 * Checks ExistenceTest::FileExists against a simulated disk whose files lie in a host directory.
 * The fixture lays out the same files for each test and installs a console critical-error handler.
 * The tests then ask about names and expect -1 for a file that is found and 0 otherwise. The
 * disk's call log shows which names were looked up, and faults set on the disk show how a failed
 * lookup ends. The handler's address is compared after lookups, because a lookup must leave it as
 * it was.
 */
#include "support/file_exists.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "console/program_end.h"
#include "platform/sim/sim_machine.h"

namespace vant {
namespace {

class FileExistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.disk.SetCriticalHandler(&console);
    m.disk.WriteFile("DIR.CAT", "a,b,c\r\n");
    m.disk.WriteFile("FILE.TXT", "x");
    m.disk.WriteFile("readonly.cat", "x");
    ::chmod((m.disk.WorkDir() + "/readonly.cat").c_str(), 0444);
    m.disk.WriteFile(".hidden", "x");
    m.disk.WriteFile("a-long-host-name.catalogue", "x");
    m.disk.MakeDir("SUBDIR");
    m.disk.WriteFile("SUBDIR/INNER.CAT", "x");
    ::mkfifo((m.disk.WorkDir() + "/FIFO.CAT").c_str(), 0644);
  }
  // The number of find calls that reached the disk so far.
  int Finds() const {
    int n = 0;
    // With position 0, rfind can match only at the start of the entry, so this counts the calls
    // that begin with "find ".
    for (const auto& c : m.disk.calls) n += c.rfind("find ", 0) == 0 ? 1 : 0;
    return n;
  }

  sim::SimMachine m;
  ConsoleCriticalHandler console;
  // Members are initialised in declaration order, so this one must stay below m, whose disk it is
  // given.
  ExistenceTest test{m.disk};
};

TEST_F(FileExistsTest, OnlyFilesMatchByNameOrWildcard) {
  struct Case {
    std::string name;
    int expected;
  };
  const Case cases[] = {
      {"DIR.CAT", -1},       {"dir.cat", -1},
      {"Dir.Cat", -1},       {"NOFILE.CAT", 0},
      {"*.CAT", -1},         {"*.XYZ", 0},
      {"FILE?.TXT", -1},     {"FIL?.TXT", -1},
      {"F*.*", -1},          {"readonly.cat", -1},
      {"SUBDIR", 0},         {"SUBDIR\\INNER.CAT", -1},
      {"subdir\\*.cat", -1}, {"NODIR\\INNER.CAT", 0},
      {".hidden", 0},        {"a-long-host-name.catalogue", 0},
      {"FIFO.CAT", 0},       {"D:\\DIR.CAT", 0},
      {"C:DIR.CAT", -1},     {"..\\WORK\\DIR.CAT", -1},
      {" DIR.CAT", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, test.FileExists(c.name)) << c.name;
    EXPECT_EQ(&console, m.disk.CriticalHandler()) << c.name;
    EXPECT_EQ(0, test.CriticalErrorFlag());
  }
  // The name goes to the disk exactly as typed, with the attribute mask 0027h.
  EXPECT_EQ("find Dir.Cat 39", m.disk.calls[2]);
}

TEST_F(FileExistsTest, NamesOfZeroAndMoreThan64BytesAreNotLookedUp) {
  m.disk.WriteFile("DIRX.CAT", "x");
  std::string name64;
  // 28 times the two bytes of ".\" plus the 8 of DIRX.CAT make 64, and each ".\" stays in the same
  // directory, so the name still reaches the file.
  for (int i = 0; i < 28; ++i) name64 += ".\\";
  name64 += "DIRX.CAT";
  ASSERT_EQ(64u, name64.size());
  EXPECT_EQ(-1, test.FileExists(name64));
  const int before = Finds();
  EXPECT_EQ(0, test.FileExists(name64 + "X"));
  EXPECT_EQ(0, test.FileExists(""));
  EXPECT_EQ(before, Finds());
}

TEST_F(FileExistsTest, AFailedFindMeansNoFileAndPutsTheHandlerBack) {
  struct Case {
    std::optional<CriticalKind> critical;
    std::optional<std::uint16_t> error;
  };
  const Case cases[] = {
      {CriticalKind::kDriveNotReady, std::nullopt},
      {CriticalKind::kGeneralFailure, std::nullopt},
      {CriticalKind::kUnknownMedium, std::nullopt},
      {std::nullopt, 2},
      {std::nullopt, 3},
      {std::nullopt, 18},
  };
  for (const auto& c : cases) {
    // Both faults are assigned in each round, so an empty field clears what the row before had
    // set.
    m.disk.findCritical = c.critical;
    m.disk.findError = c.error;
    EXPECT_EQ(0, test.FileExists("DIR.CAT"));
    // The handler from before the test is back, and the trap's flag is clear.
    EXPECT_EQ(&console, m.disk.CriticalHandler());
    EXPECT_EQ(0, test.CriticalErrorFlag());
  }
  // Two tests in a row: the second installs the trap afresh and finds the file.
  m.disk.findCritical.reset();
  // The last row leaves error 18 set, which would make the lookups below fail too.
  m.disk.findError.reset();
  EXPECT_EQ(-1, test.FileExists("DIR.CAT"));
  EXPECT_EQ(-1, test.FileExists("DIR.CAT"));
  EXPECT_EQ(&console, m.disk.CriticalHandler());
}

} // namespace
} // namespace vant

/*
 * Checks how a typed file name becomes the name used on disk, or is refused with an error number.
 * A helper flattens the two possible results into one string, so a table row can expect either a
 * name or a refusal. The tests run on a simulated machine because the outcome also depends on its
 * disk: the drive, the current directory, and whether that directory can be read.
 */
#include "checker/file_naming.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "checker/file_table.h"
#include "platform/dos_name.h"
#include "platform/sim/sim_machine.h"

namespace vant {
namespace {

// The name that the naming rules make (the disk is handed it with the letters as typed), or "!"
// and the refusal's error.
std::string Prepared(std::string_view typed, sim::SimDisk& disk) {
  auto r = PrepareFileName(typed, disk);
  // The pointer looks into r, so r has to be a local that outlives it.
  if (const auto* refusal = std::get_if<NameRefusal>(&r)) {
    return "!" + std::to_string(refusal->error);
  }
  return std::get<PreparedName>(r).diskName;
}

TEST(NamingRules, NamesAreFoldedToEightDotThreeOrRefused) {
  sim::SimMachine m; // current directory C:\WORK
  struct Case {
    const char* typed;
    const char* expected;
  };
  // A base of more than eight letters without a dot spills into the extension, and letters past
  // the eleventh are dropped; with a dot typed, a long base is refused (64) but a long extension
  // is cut to three. From C:\WORK one ".." reaches the root and a second is refused. Error 68
  // concerns the drive: "d:dir.cat" gets it, "d:\dir.cat" does not. The literal with \x1f is split
  // because the b after it would otherwise be read as another hex digit.
  const Case cases[] = {
      {"dir.cat", "DIR.CAT"},
      {"Dir.Cat", "DIR.CAT"},
      {"directory", "DIRECTOR.Y"},
      {"abcdefghijk", "ABCDEFGH.IJK"},
      {"abcdefghijklmn", "ABCDEFGH.IJK"},
      {"file.catalog", "FILE.CAT"},
      {"DIRECTORY.CAT", "!64"},
      {"a.b.c", "!64"},
      {".hidden", "!64"},
      {"file.", "FILE"},
      {"sub\\dir.cat", "SUB\\DIR.CAT"},
      {"sub/dir.cat", "SUB\\DIR.CAT"},
      {"\\x\\dir.cat", "C:\\X\\DIR.CAT"},
      {"c:dir.cat", "C:DIR.CAT"},
      {"C:\\dir.cat", "C:\\DIR.CAT"},
      {"..\\dir.cat", "..\\DIR.CAT"},
      {"..\\..\\dir.cat", "!64"},
      {"\\..\\dir.cat", "!64"},
      {".\\dir.cat", ".\\DIR.CAT"},
      {"d:dir.cat", "!68"},
      {"d:\\dir.cat", "D:\\DIR.CAT"},
      {"*.cat", "!64"},
      {"dir?.cat", "!64"},
      {"a\"b", "!64"},
      {"a+b", "!64"},
      {"a,b", "!64"},
      {"a;b", "!64"},
      {"a<b", "!64"},
      {"a=b", "!64"},
      {"a>b", "!64"},
      {"a[b", "!64"},
      {"a]b", "!64"},
      {"a|b", "!64"},
      {"a:b", "!68"},
      {"ab:c", "!64"},
      {"a\x1f"
       "b",
       "!64"},
      {"a b", "A B"},
      {"1:x", "!64"},
      {"sub\\", "!64"},
      {"a\\\\b", "!64"},
      {"\x84.cat", "\x84.CAT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, Prepared(c.typed, m.disk)) << c.typed;
  }
}

TEST(NamingRules, TheDiskIsHandedTheLettersAsTyped) {
  sim::SimMachine m;
  struct Case {
    const char* typed;
    const char* spelling; // what the open hands to the disk
  };
  // Case is kept, yet the other changes still apply: the split after eight letters, the cut
  // extension, the dropped final dot, backslashes for slashes, and a capital drive letter.
  const Case cases[] = {
      {"dir.cat", "dir.cat"},
      {"Dir.Cat", "Dir.Cat"},
      {"directory", "director.y"},
      {"File.Catalog", "File.Cat"},
      {"file.", "file"},
      {"sub/dir.cat", "sub\\dir.cat"},
      {"Sub\\..\\x", "Sub\\..\\x"},
      {"c:\\sub\\dir.cat", "C:\\sub\\dir.cat"},
      {"c:dir.cat", "C:dir.cat"},
      {"\x84.cat", "\x84.cat"},
  };
  for (const auto& c : cases) {
    auto r = PrepareFileName(c.typed, m.disk);
    // Stops the test here on a refusal, since the std::get below would throw.
    ASSERT_TRUE(std::holds_alternative<PreparedName>(r)) << c.typed;
    const PreparedName& name = std::get<PreparedName>(r);
    EXPECT_EQ(c.spelling, name.spelling) << c.typed;
    // Only the letters differ from the folded name.
    EXPECT_EQ(Prepared(c.typed, m.disk), FoldLetters(name.spelling)) << c.typed;
  }
}

TEST(NamingRules, LengthLimitCountsTheCurrentDirectory) {
  sim::SimMachine m; // current directory "WORK": the full path starts "C:\WORK\", 8 characters
  // Each pair adds two characters, so parts(60, "B") has 121.
  auto parts = [](int pairs, const char* last) {
    std::string name;
    for (int i = 0; i < pairs; ++i) name += "A\\";
    return name + last;
  };
  EXPECT_EQ(129u, 8 + parts(60, "B").size());
  EXPECT_NE('!', Prepared(parts(60, "B"), m.disk)[0]);
  // One character more makes 130, which is over the limit.
  EXPECT_EQ("!64", Prepared(parts(60, "BB"), m.disk));
  // An absolute name does not count the current directory: "C:" and the name.
  EXPECT_NE('!', Prepared("\\" + parts(62, "BB"), m.disk)[0]);
  // 2 for "C:", 1 for the backslash, 124 for the pairs and 3 for the last part make 130.
  EXPECT_EQ("!64", Prepared("\\" + parts(62, "BBB"), m.disk));
}

TEST(NamingRules, ACurrentDirectoryThatCannotBeReadRefusesRelativeNames) {
  sim::SimMachine m;
  m.disk.currentDirError = 15;
  EXPECT_EQ("!68", Prepared("dir.cat", m.disk));
  // A name from the root needs no current directory, so the failure does not affect it.
  EXPECT_EQ("C:\\DIR.CAT", Prepared("\\dir.cat", m.disk));
}

} // namespace
} // namespace vant

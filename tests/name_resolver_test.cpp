// The look-up of DOS names on a real host directory, and the promise it keeps: a name that the
// existence test finds is the file that the open then reads.
#include "platform/posix/name_resolver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "checker/file_naming.h"
#include "checker/file_table.h"
#include "platform/posix/posix_disk.h"
#include "platform/sim/scratch_dir.h"
#include "support/file_exists.h"

namespace vant {
namespace {

// One host entry to make: 'f' a regular file (its content is its own path), 'd' a directory,
// 'p' a FIFO, 'n' a link to /dev/null, 'x' a link to nothing.
struct HostItem {
  char kind;
  const char* path;
};

class HostTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = vant::sim::MakeScratchDir("vantorellis-names");
    root_ += "/";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void Make(const std::vector<HostItem>& items) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directory(root_);
    for (const auto& item : items) {
      const std::string path = root_ + item.path;
      switch (item.kind) {
        case 'f':
          std::ofstream(path, std::ios::binary) << item.path;
          break;
        case 'd':
          ASSERT_EQ(0, ::mkdir(path.c_str(), 0755)) << path;
          break;
        case 'p':
          ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644)) << path;
          break;
        case 'n':
          ASSERT_EQ(0, ::symlink("/dev/null", path.c_str())) << path;
          break;
        case 'x':
          ASSERT_EQ(0, ::symlink((path + "-nowhere").c_str(), path.c_str())) << path;
          break;
        default:
          FAIL() << item.kind;
      }
    }
  }
  // The host path (under the root) that a whole DOS name stands for, or how the look-up ended.
  std::string Resolve(std::string_view name, EntryKind kind) {
    NameResolver names(root_, root_);
    std::string dir;
    std::string last;
    int err = 0;
    LookupEnd end = names.Folders(name, dir, last, err);
    HostEntry entry;
    if (end == LookupEnd::kFound) {
      end = NameResolver::Entry(dir, last, NameResolver::FoldsTo(last), kind, entry, err);
    }
    switch (end) {
      case LookupEnd::kFound:
        return (dir + entry.name).substr(root_.size());
      case LookupEnd::kNoDrive:
        return "!drive";
      case LookupEnd::kNoFolder:
        return "!folder";
      case LookupEnd::kNoEntry:
        return "!entry";
      case LookupEnd::kWrongKind:
        return "!kind";
      case LookupEnd::kHostError:
        return "!errno " + std::to_string(err);
    }
    return "?";
  }

  std::string root_;
};

TEST_F(HostTree, TheSpellingAsTypedFirstThenTheSmallestOfTheRightKind) {
  struct Case {
    std::vector<HostItem> items;
    const char* name;
    EntryKind kind;
    const char* expected;
  };
  const Case cases[] = {
      // Only a regular file is a file; beside it, entries of other kinds that fold alike.
      {{{'d', "DIR.CAT"}, {'f', "dir.cat"}}, "dir.cat", EntryKind::kFile, "dir.cat"},
      {{{'d', "DIR.CAT"}, {'f', "dir.cat"}}, "DIR.CAT", EntryKind::kFile, "dir.cat"},
      {{{'p', "DIR.CAT"}, {'f', "dir.cat"}}, "dir.cat", EntryKind::kFile, "dir.cat"},
      {{{'n', "DIR.CAT"}, {'f', "dir.cat"}}, "dir.cat", EntryKind::kFile, "dir.cat"},
      {{{'x', "DIR.CAT"}, {'f', "dir.cat"}}, "DIR.CAT", EntryKind::kFile, "dir.cat"},
      {{{'d', "DIR.CAT"}}, "dir.cat", EntryKind::kFile, "!kind"},
      {{{'p', "DIR.CAT"}}, "DIR.CAT", EntryKind::kFile, "!kind"},
      {{{'d', "DIR.CAT"}}, "dir.cat", EntryKind::kFileOrFolder, "DIR.CAT"},
      {{{'x', "DIR.CAT"}}, "dir.cat", EntryKind::kFile, "!entry"},
      {{}, "dir.cat", EntryKind::kFile, "!entry"},
      // Among files that fold alike: the one spelled as typed, else the smallest in byte order.
      {{{'f', "DIR.CAT"}, {'f', "dir.cat"}}, "dir.cat", EntryKind::kFile, "dir.cat"},
      {{{'f', "dir.cat"}, {'f', "DIR.CAT"}}, "DIR.CAT", EntryKind::kFile, "DIR.CAT"},
      {{{'f', "dir.cat"}, {'f', "Dir.Cat"}, {'f', "DIR.CAT"}},
       "dIR.cAT",
       EntryKind::kFile,
       "DIR.CAT"},
      {{{'f', "dir.cat"}, {'f', "Dir.Cat"}}, "DIR.CAT", EntryKind::kFile, "Dir.Cat"},
      // Spelled as typed, but of the wrong kind: the smallest file of the others.
      {{{'d', "dir.cat"}, {'f', "Dir.Cat"}, {'f', "DIR.CAT"}},
       "dir.cat",
       EntryKind::kFile,
       "DIR.CAT"},
      // Host names that are not 8.3 names are never matched.
      {{{'f', "dir.catalogue"}}, "dir.cat", EntryKind::kFile, "!entry"},
      {{{'f', "dir cat"}}, "dir cat", EntryKind::kFile, "!entry"},
      // Folder parts stand for directories only, chosen by the same rule.
      {{{'d', "SUB"}, {'d', "sub"}, {'f', "sub/IN.CAT"}},
       "sub\\in.cat",
       EntryKind::kFile,
       "sub/IN.CAT"},
      {{{'d', "SUB"}, {'d', "sub"}, {'f', "sub/IN.CAT"}},
       "sub/in.cat",
       EntryKind::kFile,
       "sub/IN.CAT"},
      {{{'d', "SUB"}, {'d', "sub"}, {'f', "sub/IN.CAT"}},
       "SUB\\IN.CAT",
       EntryKind::kFile,
       "!entry"},
      {{{'d', "sub"}, {'d', "SUB"}, {'f', "sub/IN.CAT"}},
       "Sub\\in.cat",
       EntryKind::kFile,
       "!entry"},
      {{{'f', "SUB"}, {'d', "sub"}, {'f', "sub/IN.CAT"}},
       "SUB\\IN.CAT",
       EntryKind::kFile,
       "sub/IN.CAT"},
      {{{'f', "SUB"}, {'d', "sub"}, {'f', "sub/IN.CAT"}},
       "sub\\in.cat",
       EntryKind::kFile,
       "sub/IN.CAT"},
      {{{'f', "SUB"}}, "sub\\in.cat", EntryKind::kFile, "!folder"},
      {{{'p', "SUB"}}, "sub\\in.cat", EntryKind::kFile, "!folder"},
      {{{'d', "sub"}, {'f', "sub/IN.CAT"}},
       "c:\\sub\\.\\..\\SUB\\\\in.cat",
       EntryKind::kFile,
       "sub/IN.CAT"},
      {{{'f', "IN.CAT"}}, "..\\..\\in.cat", EntryKind::kFile, "IN.CAT"},
      {{{'f', "IN.CAT"}}, "d:in.cat", EntryKind::kFile, "!drive"},
  };
  for (const auto& c : cases) {
    Make(c.items);
    EXPECT_EQ(c.expected, Resolve(c.name, c.kind))
        << c.name << " with " << c.items.size() << " entries, the first "
        << (c.items.empty() ? "" : c.items[0].path);
  }
}

// A name that the existence test accepts opens the very file it found, with the naming rules of
// the open in between.
TEST_F(HostTree, TheExistenceTestAndTheOpenAgree) {
  struct Case {
    std::vector<HostItem> items;
    const char* typed;
    const char* opened; // the host path whose bytes the open reads
  };
  const Case cases[] = {
      {{{'d', "DIR.CAT"}, {'f', "dir.cat"}}, "dir.cat", "dir.cat"},
      {{{'p', "DIR.CAT"}, {'f', "dir.cat"}}, "dir.cat", "dir.cat"},
      {{{'n', "DIR.CAT"}, {'f', "dir.cat"}}, "dir.cat", "dir.cat"},
      {{{'d', "SUB"}, {'d', "sub"}, {'f', "sub/IN.CAT"}}, "sub/in.cat", "sub/IN.CAT"},
      {{{'f', "SUB"}, {'d', "sub"}, {'f', "sub/IN.CAT"}}, "sub\\in.cat", "sub/IN.CAT"},
      {{{'f', "SUB"}, {'d', "sub"}, {'f', "sub/IN.CAT"}}, "SUB\\IN.CAT", "sub/IN.CAT"},
      {{{'f', "DIR.CAT"}, {'f', "dir.cat"}}, "dir.cat", "dir.cat"},
      {{{'f', "DIR.CAT"}, {'f', "dir.cat"}}, "DIR.CAT", "DIR.CAT"},
      {{{'f', "DIR.CAT"}, {'f', "dir.cat"}}, "Dir.Cat", "DIR.CAT"},
      // The open cuts an extension to 3 characters: the file spelled so, case kept, wins.
      {{{'f', "DIR.CAT"}, {'f', "dir.cat"}}, "dir.cats", "dir.cat"},
  };
  for (const auto& c : cases) {
    Make(c.items);
    PosixDisk disk(root_, root_);
    ExistenceTest test(disk);
    ASSERT_EQ(-1, test.FileExists(c.typed)) << c.typed;
    const auto prepared = PrepareFileName(c.typed, disk);
    ASSERT_TRUE(std::holds_alternative<PreparedName>(prepared)) << c.typed;
    std::uint16_t handle = 0;
    ASSERT_FALSE(disk.OpenForRead(std::get<PreparedName>(prepared).spelling, handle).carry)
        << c.typed;
    std::uint8_t buf[64];
    std::uint16_t got = 0;
    ASSERT_FALSE(disk.Read(handle, buf, sizeof buf, got).carry);
    EXPECT_EQ(c.opened, std::string(reinterpret_cast<const char*>(buf), got)) << c.typed;
    disk.Close(handle);
  }
}

TEST_F(HostTree, EachKindOfEntryFailsTheOpenWithItsError) {
  struct Case {
    std::vector<HostItem> items;
    const char* name;
    std::uint16_t error;
  };
  const Case cases[] = {
      {{{'d', "DIR.CAT"}}, "DIR.CAT", doserr::kAccessDenied},
      {{{'p', "DIR.CAT"}}, "DIR.CAT", doserr::kAccessDenied},
      {{{'n', "DIR.CAT"}}, "DIR.CAT", doserr::kAccessDenied},
      {{{'x', "DIR.CAT"}}, "DIR.CAT", doserr::kFileNotFound},
      {{}, "DIR.CAT", doserr::kFileNotFound},
      {{{'f', "SUB"}}, "SUB\\DIR.CAT", doserr::kPathNotFound},
      {{{'d', "SUB"}, {'d', "sub"}, {'f', "sub/IN.CAT"}}, "SUB\\IN.CAT", doserr::kFileNotFound},
  };
  for (const auto& c : cases) {
    Make(c.items);
    PosixDisk disk(root_, root_);
    std::uint16_t handle = 0;
    const DosResult r = disk.OpenForRead(c.name, handle);
    EXPECT_TRUE(r.carry) << c.name;
    EXPECT_EQ(c.error, r.error) << c.name;
  }
}

} // namespace
} // namespace vant

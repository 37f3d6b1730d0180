// Typed names on the real binary, over host entries whose names fold alike: the name that the
// prompt accepts is the file that the check then reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/fixture.h"

namespace vant::e2e {
namespace {

// One host entry: 'f' a catalogue of `lines` good lines, 'd' a directory, 'p' a FIFO, 'n' a link
// to /dev/null.
struct HostItem {
  char kind;
  const char* path;
  int lines = 0;
};

class Names : public RealRun {
 protected:
  void Make(const std::vector<HostItem>& items) {
    for (const auto& item : items) {
      const std::string path = dir_ + "/" + item.path;
      switch (item.kind) {
        case 'f': {
          std::string bytes;
          for (int i = 0; i < item.lines; ++i) bytes += "a,b,c\r\n";
          Write(item.path, bytes);
          break;
        }
        case 'd':
          ASSERT_EQ(0, ::mkdir(path.c_str(), 0755)) << path;
          break;
        case 'p':
          ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644)) << path;
          break;
        case 'n':
          ASSERT_EQ(0, ::symlink("/dev/null", path.c_str())) << path;
          break;
        default:
          FAIL() << item.kind;
      }
    }
  }
  void Clear() {
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      std::filesystem::remove_all(e.path());
    }
  }
};

TEST_F(Names, TheNameThePromptAcceptsIsTheFileTheCheckReads) {
  struct Case {
    std::vector<HostItem> items;
    const char* typed;
    int lines; // the good lines of the file that must be read; 0: the name does not exist
  };
  const Case cases[] = {
      // A directory, a FIFO or a link to a device beside the file: only the file counts.
      {{{'d', "DIR.CAT"}, {'f', "dir.cat", 3}}, "dir.cat", 3},
      {{{'p', "DIR.CAT"}, {'f', "dir.cat", 3}}, "dir.cat", 3},
      {{{'n', "DIR.CAT"}, {'f', "dir.cat", 3}}, "dir.cat", 3},
      // Two folders that fold alike: the one spelled as typed.
      {{{'d', "SUB"}, {'d', "sub"}, {'f', "sub/IN.CAT", 3}}, "sub/in.cat", 3},
      {{{'d', "SUB"}, {'d', "sub"}, {'f', "sub/IN.CAT", 3}}, "SUB\\IN.CAT", 0},
      // A file and a folder that fold alike: a folder part stands for the folder only.
      {{{'f', "SUB", 1}, {'d', "sub"}, {'f', "sub/IN.CAT", 3}}, "sub\\in.cat", 3},
      {{{'f', "SUB", 1}, {'d', "sub"}, {'f', "sub/IN.CAT", 3}}, "SUB\\IN.CAT", 3},
      // Two files that fold alike: the one spelled as typed, else the smallest in byte order.
      {{{'f', "DIR.CAT", 1}, {'f', "dir.cat", 3}}, "dir.cat", 3},
      {{{'f', "DIR.CAT", 1}, {'f', "dir.cat", 3}}, "DIR.CAT", 1},
      {{{'f', "DIR.CAT", 1}, {'f', "dir.cat", 3}}, "Dir.Cat", 1},
  };
  for (const auto& c : cases) {
    Clear();
    Make(c.items);
    auto t = Start(BaseLaunch());
    t->Send(std::string(c.typed) + "\r");
    if (c.lines == 0) {
      ASSERT_TRUE(t->WaitForText(8, "does NOT exist!")) << c.typed << "\n" << t->Screen();
      t->Send("\r"); // ends the pause, and is then the empty answer that ends the program
    } else {
      ASSERT_TRUE(t->WaitFor([&] {
        return t->Row(25).find("Press Any Key to END") != std::string::npos ||
               t->Screen().find("Hit any key to return to system") != std::string::npos;
      })) << c.typed
          << "\n"
          << t->Screen();
      std::string shown = c.typed;
      for (char& ch : shown) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
      EXPECT_EQ("  Line Number:  " + std::to_string(c.lines) + " of " + shown + " checks out OK!",
                t->Row(5))
          << c.typed << "\n"
          << t->Screen();
      t->Send("k");
    }
    ExpectCleanEnd(*t);
  }
}

// The code blocks of one section ("## TITLE") of the README, each as its lines.
std::vector<std::vector<std::string>> ReadmeBlocks(const std::string& title) {
  std::ifstream readme(VANT_SOURCE_DIR "/README.md");
  std::vector<std::vector<std::string>> blocks;
  bool inSection = false;
  bool inBlock = false;
  std::string line;
  while (std::getline(readme, line)) {
    if (!inBlock && line.rfind("## ", 0) == 0) inSection = line == "## " + title;
    if (!inSection) continue;
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock;
      if (inBlock) blocks.emplace_back();
    } else if (inBlock) {
      blocks.back().push_back(line);
    }
  }
  return blocks;
}

// What the README shows of a first use of the prompt is what the program shows: a long name that
// exists is not found there, a link with an 8.3 name is, and an error report has the form the
// README explains.
TEST_F(Names, TheReadmesFirstUseOfThePromptHolds) {
  const auto blocks = ReadmeBlocks("Typing a catalogue's name");
  ASSERT_EQ(2u, blocks.size());
  ASSERT_EQ(2u, blocks[0].size());
  ASSERT_EQ(3u, blocks[1].size());
  Make({{'f', "MY-LONG-CATALOGUE.TXT", 4}});

  auto t = Start(BaseLaunch());
  t->Send("MY-LONG-CATALOGUE.TXT\r");
  ASSERT_TRUE(t->WaitForText(8, "does NOT exist!")) << t->Screen();
  EXPECT_EQ(blocks[0][0], t->Row(7));
  EXPECT_EQ(blocks[0][1], t->Row(8));
  // The remedy, as the README words it.
  ASSERT_EQ(0, ::symlink("MY-LONG-CATALOGUE.TXT", (dir_ + "/DIR.CAT").c_str()));
  t->Send("DIR.CAT\r");
  ASSERT_TRUE(t->WaitForText(25, "Press Any Key to END")) << t->Screen();
  EXPECT_EQ("  Line Number:  4 of DIR.CAT checks out OK!", t->Row(5));
  t->Send("k");
  ExpectCleanEnd(*t);

  // An error report: a name with a wildcard passes the prompt's test, and no file opens by it.
  // "Bad file name in module VORANDE  at address SSSS:OOOO", in hex digits.
  const auto isReport = [](const std::string& line) {
    const std::string head = "Bad file name in module VORANDE  at address ";
    if (line.size() != head.size() + 9 || line.rfind(head, 0) != 0) return false;
    for (std::size_t k = head.size(); k < line.size(); ++k) {
      const char c = line[k];
      const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
      if (k == head.size() + 4 ? c != ':' : !hex) return false;
    }
    return true;
  };
  EXPECT_TRUE(isReport(blocks[1][0])) << blocks[1][0];
  EXPECT_EQ("", blocks[1][1]);
  EXPECT_EQ("Hit any key to return to system", blocks[1][2]);
  auto e = Start(BaseLaunch());
  e->Send("*.CAT\r");
  ASSERT_TRUE(e->WaitFor([&] {
    return e->Screen().find("Hit any key to return to system") != std::string::npos;
  })) << e->Screen();
  int row = 1;
  while (row < 23 && !isReport(e->Row(row))) ++row;
  EXPECT_TRUE(isReport(e->Row(row))) << e->Screen();
  EXPECT_EQ("", e->Row(row + 1));
  EXPECT_EQ(blocks[1][2], e->Row(row + 2));
  // The notice empties the keyboard after its pause of 0.3 seconds: a key after that ends it.
  e->Pump(500);
  e->Send("k");
  ExpectCleanEnd(*e);
}

} // namespace
} // namespace vant::e2e

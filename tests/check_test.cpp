#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "rig.h"

namespace vant::test {
namespace {

std::string Field2(std::int64_t n) {
  const std::string digits = std::to_string(n);
  if (digits.size() > 2) return "%" + digits;
  return std::string(2 - digits.size(), ' ') + digits;
}

std::string Entry(int surplus, std::int64_t line, std::int64_t k) {
  return "      Remove the " + Field2(surplus) + " Extra Comma(s) in Line: " + Field2(line) +
         " to fix problem - #" + (k < 0 ? "-" : " ") + std::to_string(k < 0 ? -k : k) + " !";
}

std::string Title() {
  return std::string(24, ' ') + "BRAXEL (v5.0) DIR.CAT CHECKER!";
}

TEST(Check, TheFiveLineExampleGivesItsScreenAndKeepsTheFileOpen) {
  CheckRig rig;
  ASSERT_FALSE(rig.Check(FiveLines()));
  EXPECT_EQ(Screen25(FiveLineRows()), rig.m.display.Dump());
  EXPECT_EQ(5, rig.vars.LineNumber);
  EXPECT_EQ(9, rig.vars.ProblemRow);
  EXPECT_EQ(-2, rig.vars.ExtraTotal);
  EXPECT_EQ(1, rig.vars.ProblemFound);
  EXPECT_EQ(1, rig.vars.CommaCount);
  EXPECT_EQ("K,L", rig.vars.CurrentLine.View());
  EXPECT_EQ(",", rig.vars.CommaPattern.View());
  EXPECT_TRUE(rig.files.IsOpen(1)); // the file stays open until the program ends
  EXPECT_EQ(1, rig.screen.WindowTop());
  EXPECT_EQ(25, rig.screen.WindowBottom());
}

TEST(Check, NoLinesOrGoodLinesOnlyGiveTheAllClear) {
  struct Case {
    std::string bytes;
    const char* status;
  };
  const Case cases[] = {
      {"", ""},
      {"\x1a"
       "a,b\r\n",
       ""},
      {"a,b,c\r\nd,e,f\r\ng,,\r\n", "  Line Number:  3 of DIR.CAT checks out OK!"},
  };
  for (const auto& c : cases) {
    CheckRig rig;
    ASSERT_FALSE(rig.Check(c.bytes));
    const std::string expected = Screen25({
        {2, Title()},
        {4, Dashes()},
        {5, c.status},
        {6, Dashes()},
        {22, Dashes()},
        {23, "   DIR.CAT checks out OK!... No Problem here!"},
        {24, Dashes()},
    });
    EXPECT_EQ(expected, rig.m.display.Dump()) << testing::PrintToString(c.bytes);
    EXPECT_EQ(0, rig.vars.ProblemFound);
  }
}

// n problem lines (each with one comma) after one good line.
std::string Problems(int n) {
  std::string out = "a,b,c\r\n";
  for (int i = 0; i < n; ++i) out += "x,y\r\n";
  return out;
}

TEST(Check, TheProblemListFillsThenScrolls) {
  for (int n : {15, 16, 17, 20}) {
    CheckRig rig;
    ASSERT_FALSE(rig.Check(Problems(n)));
    std::vector<Expected> rows = {
        {2, Title()}, {4, Dashes()}, {5, "  Line Number:  1 of DIR.CAT checks out OK!"}};
    // Entry k is line k + 1. Up to 16 entries the list starts on row 7 under the rule of row 6;
    // from the 17th on every entry scrolls the list, which then shows the latest entries.
    const int shift = n >= 17 ? n - 16 : 0;
    if (shift == 0) rows.push_back({6, Dashes()});
    for (int k = 1; k <= n; ++k) {
      const int row = 6 + k - shift;
      if (row >= 6 && row <= 21) rows.push_back({row, Entry(-1, k + 1, k)});
    }
    rows.push_back({22, Dashes()});
    rows.push_back(
        {23, "  Fix the " + Field2(-n) + " problem(s) with DIR.CAT before using TARNSET"});
    rows.push_back({24, Dashes()});
    EXPECT_EQ(Screen25(rows), rig.m.display.Dump()) << n;
    EXPECT_EQ(6 + n, rig.vars.ProblemRow);
    EXPECT_EQ(-n, rig.vars.ExtraTotal);
  }
}

TEST(Check, SurplusesThatCancelStillGiveTheProblemSummary) {
  CheckRig rig;
  ASSERT_FALSE(rig.Check("a,b,c,d\r\ne,f\r\n"));
  EXPECT_EQ(0, rig.vars.ExtraTotal);
  EXPECT_EQ("  Fix the  0 problem(s) with DIR.CAT before using TARNSET", rig.Row(23));
}

TEST(Check, AGoodLineAfterProblemsRewritesOnlyTheStatusLine) {
  CheckRig rig;
  ASSERT_FALSE(rig.Check("x\r\ny\r\na,b,c\r\n"));
  EXPECT_EQ("  Line Number:  3 of DIR.CAT checks out OK!", rig.Row(5));
  EXPECT_EQ(Entry(-2, 1, 1), rig.Row(7));
  EXPECT_EQ(Entry(-2, 2, 2), rig.Row(8));
  EXPECT_EQ("", rig.Row(9));
}

// A name of any length that still opens the catalogue: ".\" parts, then DIR.CAT or DIRX.CAT.
std::string LongName(std::size_t length) {
  const std::string last = (length % 2 == 1) ? "dir.cat" : "dirx.cat";
  std::string n;
  while (n.size() + last.size() < length) n += ".\\";
  return n + last;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct LongRig : CheckRig {
  std::optional<int> CheckNamed(const std::string& bytes, const std::string& name) {
    m.disk.WriteFile("DIRX.CAT", bytes);
    return Check(bytes, name);
  }
};

TEST(Check, LongNamesWrapOverTheRules) {
  const std::string n31 = LongName(31);
  const std::string n45 = LongName(45);
  const std::string n60 = LongName(60);
  struct Case {
    const char* what;
    std::string name;
    std::size_t length; // the name's
    const char* bytes;
    std::vector<Expected> rows; // rows that must show these texts
  };
  const Case cases[] = {
      {"the all-clear with a name over 42 characters moves its last text to row 24",
       n45,
       45,
       "a,b,c\r\n",
       {{5, "  Line Number:  1 of " + Upper(n45)},
        {6, " checks out OK!" + std::string(64, '-')},
        {23, "   " + Upper(n45)},
        {24, " checks out OK!... No Problem here!" + std::string(44, '-')}}},
      {"the problem summary wraps its last text onto row 24",
       n31,
       31,
       "a\r\n",
       {{23, "  Fix the -2 problem(s) with " + Upper(n31)},
        {24, " before using TARNSET" + std::string(58, '-')}}},
      {"60 characters: the last text lands on row 25, whose line end scrolls the whole screen",
       n60,
       60,
       "a\r\n",
       {{1, Title()},
        {22, "  Fix the -2 problem(s) with"},
        {23, Upper(n60) + std::string(19, '-')},
        {24, " before using TARNSET"},
        {25, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.length, c.name.size());
    LongRig rig;
    ASSERT_FALSE(rig.CheckNamed(c.bytes, c.name));
    for (const Expected& e : c.rows) EXPECT_EQ(e.text, rig.Row(e.row)) << "row " << e.row;
  }
}

TEST(Check, CountersStayExactPastSixteenBits) {
  std::string bytes;
  for (int i = 0; i < 40000; ++i) bytes += "a,b,c\r\n";
  bytes += "bad\r\n";
  CheckRig rig;
  ASSERT_FALSE(rig.Check(bytes));
  EXPECT_EQ(40001, rig.vars.LineNumber);
  EXPECT_EQ("  Line Number: %40000 of DIR.CAT checks out OK!", rig.Row(5));
  EXPECT_EQ("      Remove the -2 Extra Comma(s) in Line: %40001 to fix problem - # 1 !",
            rig.Row(7));
}

// One catalogue checked by two rigs: `held` with screen work held back (on a redirected output:
// status texts sent from images), `plain` with every write made. Each must end as the other.
struct HeldAndPlain {
  HeldAndPlain(const std::string& bytes, const std::string& name, bool stdoutConsole = true)
      : held(stdoutConsole), plain(stdoutConsole) {
    for (CheckRig* rig : {&held, &plain}) {
      rig->m.disk.WriteFile("DIR.CAT", bytes);
      rig->vars.CatalogName.Assign(name, Site::current());
    }
  }

  // The read of block `at` fails in both rigs.
  void FailReadAt(std::size_t at) {
    for (CheckRig* rig : {&held, &plain}) {
      rig->m.disk.readFault = sim::SimDisk::ReadFault{at, std::nullopt, 5};
    }
  }

  // Runs the check in both rigs; the error numbers they ended with (0: none).
  void Run() {
    heldError = RunOne(held, true);
    plainError = RunOne(plain, false);
  }

  static int RunOne(CheckRig& rig, bool holdBack) {
    CheckContext ctx{rig.screen, rig.files, rig.strings, rig.m.host, rig.m.workers, holdBack};
    try {
      RunCatalogueCheck(ctx, rig.vars);
    } catch (const RuntimeError& e) {
      return e.error;
    }
    return 0;
  }

  CheckRig held;
  CheckRig plain;
  int heldError = 0;
  int plainError = 0;
};

TEST(Check, HoldingBackScreenWorkNeverChangesTheScreen) {
  // Random catalogues of good, short and long problem lines, with names that wrap the status
  // text: the grid must end the same whether every line is written or only what can be seen.
  std::mt19937 rng(7);
  // 45 characters wrap the status text onto row 6; 101 onto row 7, whose line end scrolls
  // the status window.
  const std::string names[] = {"dir.cat", LongName(45), LongName(101)};
  for (int round = 0; round < 60; ++round) {
    std::string bytes;
    const int lines = static_cast<int>(rng() % 400);
    const int problemEvery = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < lines; ++i) {
      if (static_cast<int>(rng() % 10) < problemEvery) {
        bytes += std::string(rng() % 6, ',') + "\r\n";
      } else {
        bytes += "a,b,c\r\n";
      }
    }
    const std::string& name = names[round % 3];
    SCOPED_TRACE("round " + std::to_string(round) + ", name " + name);
    HeldAndPlain run(bytes, name);
    // Every other round a read fails part way: the screen and the cursor at the failure, where
    // the report would be written, must be the same too.
    if (round % 2 == 1 && bytes.size() > 512) run.FailReadAt(1 + rng() % (bytes.size() / 512));
    run.Run();
    const CheckRig& held = run.held;
    const CheckRig& plain = run.plain;
    ASSERT_EQ(run.plainError, run.heldError) << round;
    ASSERT_EQ(plain.m.display.Dump(), held.m.display.Dump()) << round;
    ASSERT_EQ(plain.screen.Row(), held.screen.Row());
    ASSERT_EQ(plain.screen.Col(), held.screen.Col());
  }
}

// A large catalogue whose lines come from pieces checked on four threads, stretches of its
// problem lines taken whole where nothing shows them: the grid, the cursor and every variable end
// as when every line is read on one thread and written. Every line a problem line, mostly good
// lines, number widths crossed inside pieces, and names that wrap the status text.
TEST(Check, PiecesAndUnseenStretchesNeverChangeTheScreen) {
  struct Case {
    const char* what;
    int goodEvery; // every nth line is good (0: none is)
    int lines;
  };
  const Case cases[] = {
      {"every line a problem line", 0, 60000},       {"every other line good", 2, 60000},
      {"one good line in thirty", 30, 150000},       {"mostly good", 1, 30000},
      {"one good line in four hundred", 400, 60000},
  };
  // 43 characters keep the status text on row 5 up to line 999, and wrap it from line 1000 on.
  const std::string names[] = {"dir.cat", LongName(43), LongName(45), LongName(101)};
  for (const Case& c : cases) {
    for (const std::string& name : names) {
      SCOPED_TRACE(std::string(c.what) + ", name of " + std::to_string(name.size()));
      std::string bytes;
      for (int i = 0; i < c.lines; ++i) {
        const bool good = c.goodEvery == 1 ? i % 97 != 0 : c.goodEvery != 0 && i % c.goodEvery == 0;
        bytes += good ? "a,b,c\r\n" : std::string(static_cast<std::size_t>(i % 5), ',') + "\r\n";
      }
      CheckRig pieces;
      CheckRig plain;
      for (CheckRig* rig : {&pieces, &plain}) {
        rig->m.disk.WriteFile("DIR.CAT", bytes);
        rig->vars.CatalogName.Assign(name, Site::current());
      }
      plain.m.workers.count = 0;
      CheckTally tally;
      CheckContext a{pieces.screen, pieces.files, pieces.strings, pieces.m.host, pieces.m.workers};
      a.pieces.minFileSize = 0;
      a.pieces.pieceSize = 8192;
      a.pieces.heldBytes = 2048;
      a.tally = &tally;
      CheckContext b{plain.screen, plain.files,     plain.strings,
                     plain.m.host, plain.m.workers, false};
      auto errorOf = [](CheckContext& ctx, ProgramVars& vars) {
        try {
          RunCatalogueCheck(ctx, vars);
        } catch (const RuntimeError& e) {
          return e.error;
        }
        return 0;
      };
      const int piecesError = errorOf(a, pieces.vars);
      EXPECT_EQ(errorOf(b, plain.vars), piecesError);
      ASSERT_EQ(plain.m.display.Dump(), pieces.m.display.Dump()) << piecesError;
      EXPECT_EQ(plain.screen.Row(), pieces.screen.Row());
      EXPECT_EQ(plain.screen.Col(), pieces.screen.Col());
      EXPECT_EQ(plain.vars.LineNumber, pieces.vars.LineNumber);
      EXPECT_EQ(plain.vars.ProblemRow, pieces.vars.ProblemRow);
      EXPECT_EQ(plain.vars.ExtraTotal, pieces.vars.ExtraTotal);
      EXPECT_EQ(plain.vars.CommaCount, pieces.vars.CommaCount);
      EXPECT_EQ(plain.vars.ProblemFound, pieces.vars.ProblemFound);
      EXPECT_EQ(plain.vars.CurrentLine.View(), pieces.vars.CurrentLine.View());
      // The pieces were taken, and so were stretches, but where a wrapped status text forbids.
      EXPECT_GT(tally.piecesTaken, 10u) << piecesError;
      if (c.goodEvery != 1 && name.size() < 43) {
        EXPECT_GT(tally.unseenTaken, 10u);
      }
    }
  }
}

TEST(Check, StreamModeSendsTheSameBytesFromItsImages) {
  // Status texts sent again from an image, one at a time or many straight into the held output,
  // must be byte for byte those the writes would send, held in writes of 64 KiB: across
  // number widths (99 to 100, 999 to 1000, 9999 to 10000), carries through several digits,
  // problem lines between (so the line numbers also jump), and names long enough for the fit
  // rule to break the text or for an image wider than one wide copy.
  struct Case {
    std::string name;
    int lines;
  };
  const Case cases[] = {
      {"dir.cat", 12000}, {LongName(23), 12000}, {LongName(45), 3000}, {LongName(101), 3000}};
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    std::string bytes;
    for (int i = 0; i < c.lines; ++i) {
      // A run of problem lines now and then, so the line numbers also jump.
      bytes += (rng() % 20 == 0 || (i >= 500 && i < 510) || (i >= 1990 && i < 1999)) ? "x,y\r\n"
                                                                                     : "a,b,c\r\n";
    }
    SCOPED_TRACE(c.name);
    HeldAndPlain run(bytes, c.name, false);
    run.Run();
    ASSERT_EQ(0, run.heldError);
    ASSERT_EQ(0, run.plainError);
    CheckRig& images = run.held;
    CheckRig& plain = run.plain;
    images.screen.FlushStream();
    plain.screen.FlushStream();
    ASSERT_GT(plain.m.streams.out.size(), static_cast<std::size_t>(c.lines) * 40);
    ASSERT_EQ(plain.m.streams.out, images.m.streams.out) << c.name;
    // Held in writes of 64 KiB, each ending with the text that reached it.
    const std::vector<std::size_t>& writes = images.m.streams.writes;
    for (std::size_t k = 0; k + 1 < writes.size(); ++k) {
      EXPECT_GE(writes[k], StreamOutput::kHold) << c.name << " write " << k;
      EXPECT_LT(writes[k], StreamOutput::kHold + 200) << c.name << " write " << k;
    }
    EXPECT_EQ(plain.screen.StreamColumn(), images.screen.StreamColumn());
  }
}

TEST(Check, StreamModeSendsProblemEntriesAsTheirWritesWould) {
  // Problem entries sent as the texts the check makes must be byte for byte those the writes
  // send: every line a problem line (the entry's number passing 9, 99 and 999, the line number
  // passing 99, 999 and 9999), surpluses from -2 to beyond what "##" shows in two places, good
  // lines between, a NUL and CRs in the lines, and names long enough to break the status text.
  struct Case {
    std::string name;
    int lines;
    int goodEvery; // 0: every line a problem line
  };
  const Case cases[] = {{"dir.cat", 12000, 0},
                        {"dir.cat", 12000, 3},
                        {LongName(45), 3000, 2},
                        {LongName(101), 1500, 0},
                        {"dir.cat", -1000050, 0}};
  std::mt19937 rng(9);
  for (const Case& c : cases) {
    std::string bytes;
    // Past line 999999 an entry no longer fits its row, and the fit rule breaks it; empty lines
    // get there soonest.
    if (c.lines < 0) bytes.assign(static_cast<std::size_t>(-c.lines) * 2, '\n');
    for (std::size_t i = 0; i < bytes.size(); i += 2) bytes[i] = '\r';
    for (int i = 0; i < c.lines; ++i) {
      if (c.goodEvery != 0 && i % c.goodEvery == 0) {
        bytes += "a,b,c\r\n";
        continue;
      }
      const auto pick = rng() % 40;
      const std::size_t commas = pick == 0 ? 120 : pick == 1 ? 12 + rng() % 90 : rng() % 8;
      std::string line(commas, ',');
      if (pick == 2) line += std::string(1, '\0') + "x\n\ry";
      bytes += (commas == 2 ? line + "," : line) + "\r\n";
    }
    CheckRig images(false);
    CheckRig plain(false);
    images.m.disk.WriteFile("DIR.CAT", bytes);
    plain.m.disk.WriteFile("DIR.CAT", bytes);
    images.vars.CatalogName.Assign(c.name, Site::current());
    plain.vars.CatalogName.Assign(c.name, Site::current());
    CheckContext a{images.screen, images.files,     images.strings,
                   images.m.host, images.m.workers, true};
    CheckContext b{plain.screen, plain.files, plain.strings, plain.m.host, plain.m.workers, false};
    RunCatalogueCheck(a, images.vars);
    RunCatalogueCheck(b, plain.vars);
    images.screen.FlushStream();
    plain.screen.FlushStream();
    ASSERT_GT(plain.m.streams.out.size(), static_cast<std::size_t>(std::abs(c.lines)) * 40);
    ASSERT_EQ(plain.m.streams.out, images.m.streams.out) << c.name;
    EXPECT_EQ(plain.screen.StreamColumn(), images.screen.StreamColumn());
    EXPECT_EQ(plain.screen.Row(), images.screen.Row());
    EXPECT_EQ(plain.vars.ExtraTotal, images.vars.ExtraTotal);
  }
}

TEST(Check, AReadFailureShowsTheScreenAsFarAsTheCheckGot) {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += (i == 2 ? "x\r\n" : "a,b,c\r\n");
  CheckRig rig;
  rig.m.disk.readFault = sim::SimDisk::ReadFault{1, std::nullopt, 5};
  EXPECT_EQ(75, rig.Check(bytes).value_or(0));
  // The first block holds lines 1 to 73 and the start of line 74, whose read failed.
  EXPECT_EQ("  Line Number: 73 of DIR.CAT checks out OK!", rig.Row(5));
  EXPECT_EQ(Entry(-2, 3, 1), rig.Row(7));
  EXPECT_EQ("", rig.Row(22));
  EXPECT_EQ(73, rig.vars.LineNumber);
}

TEST(Check, OpenFailuresLeaveABlankScreen) {
  struct Case {
    std::string name;
    int error;
  };
  const Case cases[] = {
      {"nofile.cat", 53}, {"nodir\\dir.cat", 76}, {"*.cat", 64},
      {"sub", 75},        {"directory.cat", 64},  {"d:dir.cat", 68},
  };
  for (const auto& c : cases) {
    CheckRig rig;
    rig.m.disk.MakeDir("SUB");
    rig.m.display.Page().At(3, 3).ch = 'x';
    EXPECT_EQ(c.error, rig.Check("a,b,c\r\n", c.name).value_or(0)) << c.name;
    EXPECT_EQ(Screen25({}), rig.m.display.Dump()) << c.name;
  }
}

TEST(Check, BadInputNeverHangsOrChangesTheCatalogue) {
  {
    // A FIFO is never opened: opening one could block, or release a writer.
    CheckRig rig;
    ::mkfifo((rig.m.disk.WorkDir() + "/FIFO.CAT").c_str(), 0644);
    EXPECT_EQ(75, rig.Run("fifo.cat").value_or(0));
  }
  {
    // A binary file is just bytes: every byte but CR, LF, NUL and Ctrl-Z is line text.
    std::string bytes;
    std::mt19937 rng(3);
    for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>(rng() & 0xFF));
    CheckRig rig;
    EXPECT_FALSE(rig.Check(bytes).has_value());
    EXPECT_EQ(bytes, rig.m.disk.ReadHostFile("DIR.CAT"));
  }
  {
    // A file that shrinks while it is read: the check ends where the data ends. (The host
    // reads are of 256 KiB, so the cut must lie beyond the one in hand to be seen: it is made
    // at the read of the block at 512 KiB, which needs the third host read.)
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += "a,b,c\r\n";
    CheckRig rig;
    rig.m.disk.changeAtRead = sim::SimDisk::Change{1024, "DIR.CAT", 600000};
    EXPECT_FALSE(rig.Check(bytes).has_value());
    EXPECT_EQ((600000 + 6) / 7, rig.vars.LineNumber);
  }
  {
    // A file removed while it is read is still read to its end: it stays open.
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += "a,b,c\r\n";
    CheckRig rig;
    rig.m.disk.changeAtRead = sim::SimDisk::Change{1, "DIR.CAT", std::nullopt};
    EXPECT_FALSE(rig.Check(bytes).has_value());
    EXPECT_EQ(1000, rig.vars.LineNumber);
  }
}

TEST(Check, AFileOfMoreThanTwoGigabytesIsCheckedToItsEnd) {
  // Sparse: 2 GiB of NULs, which are dropped, then two lines.
  CheckRig rig;
  const std::string path = rig.m.disk.WorkDir() + "/DIR.CAT";
  {
    std::ofstream f(path, std::ios::binary);
    f.seekp((std::int64_t{1} << 31) + 5);
    f << "x\r\na,b,c\r\n";
  }
  EXPECT_FALSE(rig.Run("dir.cat").has_value());
  EXPECT_EQ(2, rig.vars.LineNumber);
  EXPECT_EQ(Entry(-2, 1, 1), rig.Row(7));
  EXPECT_EQ("  Line Number:  2 of DIR.CAT checks out OK!", rig.Row(5));
}

} // namespace
} // namespace vant::test

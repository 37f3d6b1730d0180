// Real faults on the real binary: host calls made to fail by a preloaded library, signals and
// hang-ups at every wait, standard handles that break, and a soak of random keys. Each must end
// with the program's own report (or its sound end), exit code 0 where the program decides, the
// terminal as it was, and the catalogue unchanged.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "tests/faults/fault_run.h"
#include "tests/mixed_lines.h"

namespace vant::e2e {
namespace {

const std::string kPromptRow = std::string(18, ' ') + "Name of DIR.CAT to Check:";

class Faults : public FaultRun {
 protected:
  // A clean end, and the catalogue byte for byte as it was.
  void ExpectCleanEnd(PtyTerm& t) {
    RealRun::ExpectCleanEnd(t);
    EXPECT_EQ(catalogue_, Read("DIR.CAT"));
  }
};

TEST_F(Faults, HostErrorsBecomeTheProgramsReports) {
  struct Case {
    const char* fault;
    const char* report; // the report line starts so
    int row;            // where it stands: under the cleared screen's first row, or the rules
  };
  const Case cases[] = {
      {"pread:1:EIO", "Device I/O error in module VORANDE  at address ", 8},
      {"pread:1:ENOMEDIUM", "Disk not ready in module VORANDE  at address ", 8},
      {"pread:1:EMEDIUMTYPE", "Disk-media error in module VORANDE  at address ", 8},
      {"pread:1:EACCES", "Path/File access error in module VORANDE  at address ", 8},
      {"pread:1:EAGAIN", "Permission denied in module VORANDE  at address ", 8},
      {"pread:1:ENOENT", "Path/File access error in module VORANDE  at address ", 8},
      {"open:1:EIO", "Device I/O error in module VORANDE  at address ", 2},
      {"open:1:ENOENT", "File not found in module VORANDE  at address ", 2},
      {"open:1:EACCES", "Path/File access error in module VORANDE  at address ", 2},
      {"open:1:EAGAIN", "Permission denied in module VORANDE  at address ", 2},
      {"open:1:ENOMEDIUM", "Disk not ready in module VORANDE  at address ", 2},
      {"open:1:EMEDIUMTYPE", "Disk-media error in module VORANDE  at address ", 2},
      // The directory reads of the open: the existence test made the first opendir and the
      // first four readdirs (".", "..", DIR.CAT and the end).
      {"opendir:2:EIO", "Device I/O error in module VORANDE  at address ", 2},
      {"readdir:5:ENOMEDIUM", "Disk not ready in module VORANDE  at address ", 2},
  };
  for (const auto& c : cases) {
    auto t = Start(At(c.fault));
    t->Send("dir.cat\r");
    ASSERT_TRUE(t->WaitForText(c.row + 2, "Hit any key to return to system")) << c.fault << "\n"
                                                                              << t->Screen();
    EXPECT_EQ(0u, t->Row(c.row).find(c.report)) << c.fault << "\n" << t->Screen();
    t->Pump(400);
    t->Send("k");
    ExpectCleanEnd(*t);
  }
}

TEST_F(Faults, AFailingReadPartWayShowsTheCheckSoFar) {
  // The second host read fails: the first 256 KiB were checked and are on the screen.
  auto t = Start(At("pread:2:EIO"));
  t->Send("dir.cat\r");
  ASSERT_TRUE(t->WaitFor([&] {
    return t->Screen().find("Hit any key to return to system") != std::string::npos;
  })) << t->Screen();
  // The status line shows how far the check got; the report stands on the row below the
  // cursor's (the one after the status line), over what was there.
  EXPECT_EQ(0u, t->Row(5).find("  Line Number: %")) << t->Screen();
  EXPECT_EQ(0u, t->Row(7).find("Device I/O error in module VORANDE  at address ")) << t->Screen();
  EXPECT_EQ(0u, t->Row(9).find("Hit any key to return to system"));
  t->Pump(400);
  t->Send("k");
  ExpectCleanEnd(*t);
}

// The processors this process may run on, as the program asks for them.
int ProcessorsAllowed() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

// A catalogue of 24 MiB is read in pieces on several processors; the screen at its end is the
// one a reading on one processor gives, and so is the screen of a bad region, which the check
// meets where a reading from the start meets it: at 20 MiB, or where the kernel's way with a bad
// spot puts it, a short read up to it and a failing one after, at an offset of every kind.
TEST_F(Faults, ALargeCatalogueInPiecesEndsAsOnOneProcessor) {
  const bool threads = ProcessorsAllowed() >= 2;
  std::mt19937 rng(17);
  // Mostly good lines, so that the pieces are taken as their threads found them.
  const std::string bytes = MixedLines(rng, 24u << 20, true);
  catalogue_ = bytes;
  Write("DIR.CAT", bytes);
  const std::string counts = dir_ + "/reads-off-main.txt";
  // The fault library counts the reads made off the program's own thread.
  auto readsOffMain = [&] {
    long n = -1;
    std::ifstream(counts) >> n;
    return n;
  };
  struct Bad {
    std::string from; // empty: no bad region
    bool shortRead;   // a short read up to it first
  };
  auto endScreen = [&](bool pieces, const Bad& bad, const std::string& until) {
    ::unlink(counts.c_str());
    Launch l = At("none:0:EIO");
    l.env.push_back("VANT_READS_OFF_MAIN=" + counts);
    if (!bad.from.empty()) l.env.push_back("VANT_FAULT_FROM=" + bad.from);
    if (bad.shortRead) l.env.push_back("VANT_FAULT_SHORT=1");
    if (!pieces) l.onlyProcessor = 0;
    auto t = Start(l);
    t->Send("dir.cat\r");
    EXPECT_TRUE(t->WaitFor([&] { return t->Screen().find(until) != std::string::npos; }, 60000))
        << t->Screen();
    // The key comes once the wait for it has begun (one before would be type-ahead).
    t->Pump(400);
    const std::string screen = t->Screen();
    t->Send("k");
    ExpectCleanEnd(*t);
    // The pieces were read on threads of their own wherever the process may use two processors.
    EXPECT_EQ(pieces && threads, readsOffMain() > 0) << readsOffMain();
    return screen;
  };
  const std::string atEnd = endScreen(true, {}, "Press Any Key to End");
  EXPECT_NE(std::string::npos, atEnd.find("problem(s) with DIR.CAT")) << atEnd;
  EXPECT_EQ(endScreen(false, {}, "Press Any Key to End"), atEnd);
  constexpr std::size_t kMiB = 1u << 20;
  const Bad bads[] = {{"20971520", false},
                      {std::to_string(20 * kMiB), true},
                      {std::to_string(8 * kMiB + 4096), true},
                      {std::to_string(20 * kMiB + 4096), true},
                      {std::to_string(23 * kMiB + 4096), true},
                      {std::to_string(20 * kMiB + 5), true}};
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.from + (b.shortRead ? " after a short read" : ""));
    const std::string bad = endScreen(true, b, "Hit any key to return to system");
    EXPECT_NE(std::string::npos, bad.find("Device I/O error in module VORANDE  at address "))
        << bad;
    EXPECT_EQ(endScreen(false, b, "Hit any key to return to system"), bad);
  }
  // In stream mode every line's status text is sent: the same lines were read before the
  // failure, to the byte.
  auto streamed = [&](bool pieces, const Bad& bad) {
    Launch l = At("none:0:EIO");
    l.env.push_back("VANT_FAULT_FROM=" + bad.from);
    if (bad.shortRead) l.env.push_back("VANT_FAULT_SHORT=1");
    if (!pieces) l.onlyProcessor = 0;
    l.stdinPipe = true;
    l.stdinData = "dir.cat\n";
    l.stdoutFile = dir_ + "/out.txt";
    PtyTerm t(l);
    // With its output redirected, the program reports and ends without waiting for a key.
    const auto status = t.WaitExit();
    EXPECT_TRUE(status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    return Read("out.txt");
  };
  // From 20 MiB on, and from 8,292 bytes after it: there the check reads on from the start of
  // the piece just after 20 MiB, and its very first host read fails, so its exact reads must end
  // where those of a reading from the start end. And the same after short reads.
  for (const Bad& b : {Bad{"20971520", false}, Bad{"20979812", false},
                       Bad{std::to_string(20 * kMiB + 4096), true}}) {
    SCOPED_TRACE(b.from);
    const std::string out = streamed(true, b);
    EXPECT_GT(out.size(), 20u << 20);
    EXPECT_NE(std::string::npos, out.find("\r\nDevice I/O error in module VORANDE  at address "));
    EXPECT_TRUE(out == streamed(false, b));
  }
}

// A failing host read names the call that the line-by-line reading meets it in: the look for a
// line's first byte (AtEndOfFile) when a line begins where the read fails, the reading of the
// line (ReadLine) when a line runs into it. A failure of the first read, at the first line's
// first byte, is the look's too.
TEST_F(Faults, AFailingReadNamesTheCallThatMeetsIt) {
  const std::string kReport = "Device I/O error in module VORANDE  at address ";
  auto addressOf = [&](const std::string& bytes, const char* fault) {
    catalogue_ = bytes;
    Write("DIR.CAT", bytes);
    auto t = Start(At(fault));
    t->Send("dir.cat\r");
    EXPECT_TRUE(t->WaitFor([&] {
      return t->Screen().find("Hit any key to return to system") != std::string::npos;
    })) << t->Screen();
    const std::string screen = t->Screen();
    const std::size_t at = screen.find(kReport);
    EXPECT_NE(std::string::npos, at) << fault << "\n" << screen;
    const std::string address =
        at == std::string::npos ? "" : screen.substr(at + kReport.size(), 9);
    t->Pump(400);
    t->Send("k");
    ExpectCleanEnd(*t);
    return address;
  };
  // The first host read (256 KiB) ends at a line's end with lines of 32 bytes, and in the middle
  // of a line with lines of 25.
  std::string starts;
  std::string spans;
  for (int i = 0; i < 16000; ++i) {
    starts += "aaaaaaa,bbbbbbb,cccccccccccccc\r\n";
    spans += "aaaaaaa,bbbbbbb,ccccccc\r\n";
  }
  const std::string first = addressOf(starts, "pread:1:EIO");
  const std::string atLineStart = addressOf(starts, "pread:2:EIO");
  const std::string inLine = addressOf(spans, "pread:2:EIO");
  EXPECT_EQ(9u, first.size());
  EXPECT_EQ(first, atLineStart);
  EXPECT_NE(atLineStart, inLine);
}

TEST_F(Faults, ADeviceFailureDuringTheExistenceTestOnlyMakesTheNameMissing) {
  for (const char* fault :
       {"opendir:1:EIO", "readdir:1:EIO", "readdir:1:ENOMEDIUM", "opendir:1:EMEDIUMTYPE"}) {
    auto t = Start(At(fault));
    t->Send("dir.cat\r");
    ASSERT_TRUE(t->WaitForText(8, "DIR.CAT does NOT exist!")) << fault << "\n" << t->Screen();
    // No message, no prompt of the system: the pause, then the prompt again, which works.
    ASSERT_TRUE(t->WaitFor([&] { return t->Row(8).empty(); }, 6000)) << t->Screen();
    t->Send("dir.cat\r");
    ASSERT_TRUE(t->WaitForText(25, "Print Screen")) << fault << "\n" << t->Screen();
    t->Send("q");
    ExpectCleanEnd(*t);
  }
}

TEST_F(Faults, SignalsAtEveryWaitAndDuringTheCheck) {
  enum class Where { kCheck, kPause, kNotice };
  struct Case {
    Where where;
    int sig;
  };
  const Case cases[] = {
      {Where::kCheck, SIGTERM},  {Where::kCheck, SIGHUP},  {Where::kCheck, SIGQUIT},
      {Where::kPause, SIGTERM},  {Where::kPause, SIGHUP},  {Where::kPause, SIGQUIT},
      {Where::kNotice, SIGTERM}, {Where::kNotice, SIGHUP}, {Where::kNotice, SIGQUIT}};
  for (const auto& c : cases) {
    // Slow reads keep the check busy long enough to be interrupted in the middle.
    auto t = Start(At(c.where == Where::kNotice ? "pread:1:EIO" : "none:0:EIO", "200000"));
    if (c.where == Where::kPause) {
      t->Send("nofile\r");
      ASSERT_TRUE(t->WaitForText(8, "does NOT exist!")) << t->Screen();
    } else {
      t->Send("dir.cat\r");
      if (c.where == Where::kCheck) {
        ASSERT_TRUE(t->WaitForText(2, "CHECKER!")) << t->Screen();
      } else {
        ASSERT_TRUE(t->WaitFor([&] {
          return t->Screen().find("Hit any key") != std::string::npos;
        })) << t->Screen();
      }
    }
    t->Pump(100);
    ::kill(t->Pid(), c.sig);
    const auto status = t->WaitExit(3000);
    ASSERT_TRUE(status.has_value()) << c.sig;
    EXPECT_TRUE(WIFSIGNALED(*status));
    if (WIFSIGNALED(*status)) {
      EXPECT_EQ(c.sig, WTERMSIG(*status));
    }
    EXPECT_TRUE(PtyTerm::SameSettings(t->Before(), t->Now())) << c.sig;
    EXPECT_TRUE(t->CursorVisible());
    EXPECT_EQ(catalogue_, Read("DIR.CAT"));
  }
}

TEST_F(Faults, AHungUpTerminalEndsTheProgramWithoutSpinning) {
  for (bool atEnd : {false, true}) {
    auto t = Start(At("none:0:EIO"));
    if (atEnd) {
      t->Send("dir.cat\r");
      ASSERT_TRUE(t->WaitForText(25, "Print Screen")) << t->Screen();
    }
    const pid_t pid = t->Pid();
    t->HangUp();
    const auto status = t->WaitExit(3000);
    ASSERT_TRUE(status.has_value()) << "still running after the hang-up";
    EXPECT_TRUE(WIFSIGNALED(*status) || (WIFEXITED(*status) && WEXITSTATUS(*status) == 0));
    (void)pid;
  }
}

TEST_F(Faults, ProgramWaitsUseNoProcessorTime) {
  auto t = Start(At("none:0:EIO"));
  const double before = t->CpuSeconds();
  t->Pump(1500);
  EXPECT_LT(t->CpuSeconds() - before, 0.05);
  t->Send("nofile\r");
  ASSERT_TRUE(t->WaitForText(8, "does NOT exist!"));
  const double pause = t->CpuSeconds();
  t->Pump(2000);
  EXPECT_LT(t->CpuSeconds() - pause, 0.05);
  t->Send("\r");
}

TEST_F(Faults, BrokenStandardHandlesInStreamMode) {
  const std::string bin = Binary();
  auto run = [&](const std::string& redirect) {
    const std::string cmd = "cd " + dir_ +
                            " && printf 'dir.cat\\n' | ALSA_CONFIG_PATH=/dev/null setsid -w " +
                            bin + " " + redirect + " 2> err.txt; echo $? > rc.txt";
    // The shell's own status is that of its last command, the echo of the program's.
    EXPECT_EQ(0, std::system(("sh -c \"" + cmd + "\" < /dev/null").c_str())) << redirect;
    return Read("rc.txt");
  };
  // Standard output closed, or a full file system: the check runs to its end, exit code 0, and
  // standard error says that the output was lost.
  EXPECT_EQ("0\n", run(">&-"));
  EXPECT_NE(std::string::npos, Read("err.txt").find("standard output could not be written"));
  EXPECT_EQ("0\n", run("> /dev/full"));
  EXPECT_NE(std::string::npos, Read("err.txt").find("No space left on device"));
  // Standard input that closes before a line end: error 62, in the file, exit code 0.
  const std::string cmd = "cd " + dir_ +
                          " && printf 'dir.c' | ALSA_CONFIG_PATH=/dev/null setsid -w " + bin +
                          " > out.txt; echo $? > rc.txt";
  EXPECT_EQ(0, std::system(("sh -c \"" + cmd + "\" < /dev/null").c_str()));
  EXPECT_EQ("0\n", Read("rc.txt"));
  EXPECT_NE(std::string::npos, Read("out.txt").find("Input past end of file in module VORANDE"));
  EXPECT_EQ(catalogue_, Read("DIR.CAT"));
}

// Output that a terminal would act on, other than the renderer's own sequences and moves (LF,
// CR, BEL): a raw control byte from a typed name would show up here. A typed CR is never sent
// raw either: every cell byte reaches the terminal as its glyph, as the frame writer's test on
// a terminal emulator shows for all 256.
std::string StrayControls(const std::string& raw) {
  std::string stray;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto b = static_cast<unsigned char>(raw[i]);
    if (b == 0x1B) {
      // Skip the sequence: CSI ... final, or DCS ... ST.
      if (i + 1 < raw.size() && raw[i + 1] == '[') {
        std::size_t j = i + 2;
        while (j < raw.size() && (static_cast<unsigned char>(raw[j]) < 0x40 ||
                                  static_cast<unsigned char>(raw[j]) > 0x7E)) {
          ++j;
        }
        i = j;
      } else if (i + 1 < raw.size() && raw[i + 1] == 'P') {
        const std::size_t st = raw.find("\x1b\\", i + 2);
        i = st == std::string::npos ? raw.size() : st + 1;
      } else {
        stray.push_back('E');
      }
      continue;
    }
    if (b < 0x20 && b != '\n' && b != '\r' && b != '\a') stray.push_back(static_cast<char>(b));
    if (b == 0x7F) stray.push_back(static_cast<char>(b));
  }
  return stray;
}

TEST_F(Faults, ASoakOfRandomKeys) {
  // 10,000 random key sequences over 20 runs; each run ends with a break and the notice.
  std::mt19937 rng(2026);
  const std::vector<std::string> keys = {
      "a",
      "Z",
      "7",
      ",",
      "\"",
      " ",
      "\t",
      "\x01",
      "\x02",
      "\x04",
      "\x05",
      "\x06",
      "\x08",
      "\x0b",
      "\x0e",
      "\x0f",
      "\x10",
      "\x11",
      "\x12",
      "\x13",
      "\x14",
      "\x15",
      "\x16",
      "\x17",
      "\x18",
      "\x19",
      "\x1a",
      "\x1c",
      "\x1d",
      "\x1e",
      "\x1f",
      "\x7f",
      "\x1b[A",
      "\x1b[B",
      "\x1b[C",
      "\x1b[D",
      "\x1b[H",
      "\x1b[F",
      "\x1b[2~",
      "\x1b[3~",
      "\x1b[5~",
      "\x1b[6~",
      "\x1bOP",
      "\x1b[15~",
      "\x1b[1;5C",
      "\x1b[1;5D",
      "\x1b[Z",
      "\x1bx",
      "\xc3\xa9",
      "\xe2\x82\xac",
      "\x1b[200~pa\x1bste\x1b[201~",
      "\x1b]0;title\x07",
      "\x1bP1$r2 q\x1b\\",
      "\x1b[?62c",
      std::string(1, '\0'),
      "\x1b\x1b",
      "\x0a",
  };
  const int runs = 20;
  const int perRun = 500;
  int sequences = 0;
  for (int run = 0; run < runs; ++run) {
    auto t = Start(At("none:0:EIO"));
    for (int s = 0; s < perRun; ++s) {
      std::string seq;
      const int n = 1 + static_cast<int>(rng() % 12);
      for (int k = 0; k < n; ++k) seq += keys[rng() % keys.size()];
      t->Send(seq);
      t->Send("\x15"); // Ctrl-U erases the line for the next sequence
      if (s % 25 == 0) t->Pump(5);
      ++sequences;
    }
    t->Pump(200);
    t->Send("\x03");
    ASSERT_TRUE(t->WaitFor([&] {
      return t->Screen().find("Hit any key to return to system") != std::string::npos;
    })) << run
        << "\n"
        << t->Screen();
    t->Pump(400);
    t->Send("k");
    ExpectCleanEnd(*t);
    EXPECT_EQ("", StrayControls(t->Raw())) << run;
  }
  EXPECT_EQ(10000, sequences);
}

} // namespace
} // namespace vant::e2e

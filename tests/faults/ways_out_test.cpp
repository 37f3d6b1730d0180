// The ways out of the real binary when the world around it misbehaves: a sound device that
// hangs, signals the program has no use for, floods of input, a terminal that stops reading or
// hangs up without a signal, standard handles that are non-blocking, and a report appended to
// its own catalogue. Each must end the program soon, as the cause asks, with the terminal given
// back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/scratch_dir.h"
#include "tests/faults/fault_run.h"

namespace vant::e2e {
namespace {

using Clock = std::chrono::steady_clock;

int MsSince(Clock::time_point t) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The peak resident size of a process so far, in KiB.
long PeakKib(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

std::size_t Count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The modes the program turns on are off again: autowrap back on, bracketed paste off, the
// cursor shown, and the terminal's settings as they were.
void ExpectGivenBack(PtyTerm& t, const std::string& what) {
  EXPECT_TRUE(PtyTerm::SameSettings(t.Before(), t.Now())) << what;
  const std::string& raw = t.Raw();
  EXPECT_NE(std::string::npos, raw.rfind("\x1b[?7h")) << what;
  EXPECT_GT(raw.rfind("\x1b[?7h"), raw.rfind("\x1b[?7l")) << what;
  EXPECT_GT(raw.rfind("\x1b[?2004l"), raw.rfind("\x1b[?2004h")) << what;
  EXPECT_TRUE(t.CursorVisible()) << what;
}

class WaysOut : public FaultRun {
 protected:
  void SetUp() override {
    FaultRun::SetUp();
    // Crash signals dump no core here.
    rlimit none{0, 0};
    ::getrlimit(RLIMIT_CORE, &savedCore_);
    none.rlim_max = savedCore_.rlim_max;
    ::setrlimit(RLIMIT_CORE, &none);
  }
  void TearDown() override {
    ::setrlimit(RLIMIT_CORE, &savedCore_);
    FaultRun::TearDown();
  }
  // Waits for the program's end and says how it ended: the signal, or 0 for exit code 0, or -1.
  int EndOf(PtyTerm& t, int ms, bool read = true) {
    const auto status = t.WaitExit(ms, read);
    if (!status) return -1;
    if (WIFSIGNALED(*status)) return WTERMSIG(*status);
    return WIFEXITED(*status) && WEXITSTATUS(*status) == 0 ? 0 : -1;
  }

  rlimit savedCore_{};
};

TEST_F(WaysOut, AHungSoundDeviceDelaysNoWayOut) {
  // ALSA's default device writes into a FIFO that nobody reads: its open never returns.
  const std::string sound = vant::sim::MakeScratchDir("vantorellis-sound");
  const std::string fifo = sound + "/sink";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::string conf = sound + "/asound.conf";
  std::ofstream(conf) << "pcm.!default { type file; slave { pcm { type null } }; file \"" << fifo
                      << "\"; format \"raw\" }\n";
  enum class End { kNormal, kStop, kReport };
  for (const End end : {End::kNormal, End::kStop, End::kReport}) {
    Launch l = At(end == End::kReport ? "open:1:EIO" : "none:0:EIO");
    l.env.push_back("ALSA_CONFIG_PATH=" + conf);
    auto t = Start(l);
    t->Send("nofile\r");
    ASSERT_TRUE(t->WaitForText(8, "NOFILE does NOT exist!")) << t->Screen();
    // The alert: the device is not up in time, so the bell stands in for it.
    const auto shown = Clock::now();
    ASSERT_TRUE(t->WaitFor([&] { return t->Raw().find('\a') != std::string::npos; }, 1000));
    EXPECT_LT(MsSince(shown), 600);
    ASSERT_TRUE(t->WaitFor([&] { return t->Row(8).empty(); }, 6000)) << t->Screen();
    auto start = Clock::now();
    if (end == End::kNormal) {
      t->Send("\r");
      EXPECT_EQ(0, EndOf(*t, 3000));
    } else if (end == End::kStop) {
      ::kill(t->Pid(), SIGTERM);
      EXPECT_EQ(SIGTERM, EndOf(*t, 3000));
    } else {
      t->Send("dir.cat\r");
      ASSERT_TRUE(t->WaitForText(4, "Hit any key to return to system")) << t->Screen();
      t->Pump(400);
      start = Clock::now();
      t->Send("k");
      EXPECT_EQ(0, EndOf(*t, 3000));
    }
    EXPECT_LT(MsSince(start), 1000);
    ExpectGivenBack(*t, "sound");
  }
  std::filesystem::remove_all(sound);
}

TEST_F(WaysOut, EveryTerminatingSignalPutsTheTerminalBack) {
  struct Case {
    int sig;
    bool inCheck; // during the check, with the cursor hidden
  };
  const Case cases[] = {
      {SIGUSR1, false},  {SIGUSR2, false},   {SIGALRM, false},  {SIGVTALRM, false},
      {SIGPROF, false},  {SIGXCPU, false},   {SIGXCPU, true},   {SIGIO, false},
      {SIGPWR, true},    {SIGSTKFLT, false}, {SIGRTMIN, false}, {SIGRTMIN + 7, true},
      {SIGRTMAX, false}, {SIGTRAP, false},   {SIGSYS, true},    {SIGALRM, true},
  };
  for (const auto& c : cases) {
    Launch l = c.inCheck ? At("none:0:EIO") : BaseLaunch();
    if (c.inCheck) l.env.push_back("VANT_FAULT_DELAY_US=200000");
    auto t = Start(l);
    if (c.inCheck) {
      t->Send("dir.cat\r");
      ASSERT_TRUE(t->WaitForText(2, "CHECKER!")) << t->Screen();
    }
    t->Pump(100);
    ::kill(t->Pid(), c.sig);
    EXPECT_EQ(c.sig, EndOf(*t, 3000)) << c.sig;
    ExpectGivenBack(*t, std::to_string(c.sig));
    EXPECT_EQ(catalogue_, Read("DIR.CAT"));
  }
}

TEST_F(WaysOut, AFloodOfKeysIsHeldBackAtItsSource) {
  auto t = Start(BaseLaunch());
  const std::string chunk(4096, 'a');
  const auto start = Clock::now();
  std::size_t sent = 0;
  long peak = 0;
  while (MsSince(start) < 2000) {
    sent += t->Send(chunk);
    t->Pump(1);
    peak = std::max(peak, PeakKib(t->Pid()));
  }
  // The flood goes on while the stop is asked for.
  ::kill(t->Pid(), SIGTERM);
  const auto stop = Clock::now();
  std::optional<int> status;
  while (!status && MsSince(stop) < 3000) {
    t->Send(chunk);
    status = t->WaitExit(2);
  }
  ASSERT_TRUE(status.has_value());
  const int stopMs = MsSince(stop);
  EXPECT_LT(stopMs, 500);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
  ExpectGivenBack(*t, "flood");
  EXPECT_GT(sent, 256u << 10);
  RecordProperty("flood_bytes", static_cast<int>(sent));
  RecordProperty("peak_kib", static_cast<int>(peak));
  RecordProperty("stop_ms", stopMs);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(peak, 16 * 1024) << "KiB at the peak";
#endif
  // The line holds 255 characters, the rest were refused with the beep.
  EXPECT_EQ(std::string(36, 'a'), t->Row(7).substr(44));
}

TEST_F(WaysOut, AMegabytePasteIsReadAndHandledWhole) {
  auto t = Start(BaseLaunch());
  const std::string paste = "\x1b[200~" + std::string(1 << 20, 'x') + "\x1b[201~";
  std::size_t at = 0;
  long peak = 0;
  const auto start = Clock::now();
  while (at < paste.size() && MsSince(start) < 30000) {
    at += t->Send(paste.substr(at, 4096));
    t->Pump(1);
    peak = std::max(peak, PeakKib(t->Pid()));
  }
  ASSERT_EQ(paste.size(), at);
  // Ctrl-U, typed after the paste, comes only after every pasted byte: the name then works.
  t->Send("\x15");
  ASSERT_TRUE(t->WaitFor([&] { return t->Row(7).find('x') == std::string::npos; }, 20000))
      << t->Screen();
  // 255 characters went into the line, each later group of pending keys beeped.
  EXPECT_GE(Count(t->Raw(), "\a"), ((1u << 20) - 255) / 16);
  EXPECT_LE(Count(t->Raw(), "\a"), (1u << 20) - 255);
  RecordProperty("paste_ms", MsSince(start));
  RecordProperty("peak_kib", static_cast<int>(peak));
  t->Send("dir.cat\r");
  ASSERT_TRUE(t->WaitForText(25, "Print Screen", 20000)) << t->Screen();
  t->Send("q");
  ExpectCleanEnd(*t);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(peak, 16 * 1024) << "KiB at the peak";
#endif
}

TEST_F(WaysOut, APasteLongerThanTheLineFillsItFromItsStart) {
  auto t = Start(BaseLaunch());
  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('a' + i % 26));
  ASSERT_EQ(text.size() + 12, t->Send("\x1b[200~" + text + "\x1b[201~"));
  ASSERT_TRUE(t->WaitFor([&] { return Count(t->Raw(), "\a") >= 3; })) << t->Screen();
  t->Pump(200);
  // The entry starts in column 45 of row 7 and runs on over the next rows. Keys go into the
  // line in groups of up to 16; a group that would make it longer than 255 is refused whole.
  const std::string line = t->Row(7).substr(44) + t->Row(8) + t->Row(9) + t->Row(10);
  EXPECT_GE(line.size(), 240u);
  EXPECT_LE(line.size(), 255u);
  EXPECT_EQ(text.substr(0, 240), line.substr(0, 240));
  t->Send("\x15\r");
  ExpectCleanEnd(*t);
}

TEST_F(WaysOut, AltKeysThatLookLikeRepliesSwallowNothing) {
  // Alt-Shift-P, Alt-], Alt-_, Alt-^ and Alt-Shift-X, then the name and Enter, all at once: the
  // terminal answered the program's query long ago, so none of them starts a reply string.
  auto t = Start(BaseLaunch());
  t->Send("\x1bP\x1b]\x1b_\x1b^\x1bXdir.cat\r");
  ASSERT_TRUE(t->WaitForText(2, "CHECKER!", 2000)) << t->Screen();
  // Alt with a letter is refused with the beep; the others are ignored.
  EXPECT_EQ(2u, Count(t->Raw(), "\a"));
  ASSERT_TRUE(t->WaitForText(25, "Print Screen")) << t->Screen();
  t->Send("q");
  ExpectCleanEnd(*t);
}

TEST_F(WaysOut, RepliesToOthersQueriesBetweenKeysAreDropped) {
  // Replies that a terminal sends for someone else's query (tmux's, a status-line program's,
  // a clipboard read), each arriving whole between two keys, of any length, ended by ST, BEL or
  // the 8-bit ST (not the 9Ch that ends U+201C): they type nothing and ring no bell.
  const std::string replies[] = {"\x1bP1$r4 q\x1b\\",
                                 "\x1b]11;rgb:0000/0000/0000\x1b\\",
                                 "\x1b]11;rgb:ffff/ffff/ffff\x07",
                                 "\x1b]52;c;" + std::string(300, 'Q') + "\x07",
                                 "\x1b]52;c;" + std::string(5000, 'Q') + "\x1b\\",
                                 "\x1b]0;title\x9c",
                                 "\x1b]0;\xe2\x80\x9cquoted\xe2\x80\x9d\x07"};
  for (const std::string& reply : replies) {
    auto t = Start(BaseLaunch());
    for (const char* key : {"a", "b", "c"}) {
      const int col = t->CursorCol();
      t->Send(key);
      ASSERT_TRUE(t->WaitFor([&] { return t->CursorCol() == col + 1; })) << t->Screen();
    }
    t->Send(reply);
    t->Pump(100);
    t->Send("d");
    ASSERT_TRUE(t->WaitFor([&] { return t->CursorCol() == 49; })) << t->Screen();
    t->Pump(100);
    EXPECT_EQ(std::string(18, ' ') + "Name of DIR.CAT to Check: abcd", t->Row(7))
        << testing::PrintToString(reply);
    EXPECT_EQ(0u, Count(t->Raw(), "\a")) << testing::PrintToString(reply);
    t->Send("\x15\r");
    ExpectCleanEnd(*t);
  }
}

TEST_F(WaysOut, AnAltKeyThatStartsAReplyTypedAloneIsAKey) {
  // Alt-Shift-P alone, then the name key by key: the Alt key is refused with the beep once the
  // burst is over, and the keys after it are typed as they come.
  auto t = Start(BaseLaunch());
  t->Send("\x1bP");
  ASSERT_TRUE(t->WaitFor([&] { return Count(t->Raw(), "\a") == 1; }, 2000)) << t->Screen();
  for (const char c : std::string("dir.cat")) {
    const int col = t->CursorCol();
    t->Send(std::string(1, c));
    ASSERT_TRUE(t->WaitFor([&] { return t->CursorCol() == col + 1; })) << t->Screen();
  }
  EXPECT_EQ(std::string(18, ' ') + "Name of DIR.CAT to Check: dir.cat", t->Row(7));
  t->Send("\r");
  ASSERT_TRUE(t->WaitForText(25, "Print Screen")) << t->Screen();
  EXPECT_EQ(1u, Count(t->Raw(), "\a"));
  t->Send("q");
  ExpectCleanEnd(*t);
}

// How many threads the process has now.
int Threads(pid_t pid) {
  int n = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++n;
  }
  return n;
}

TEST_F(WaysOut, AForcedEndDuringACheckOnSeveralThreadsLeavesTheShellBelowTheGrid) {
  // During the check the program's cursor stands in column 1 of the row under the heading rule:
  // a signal, a hang-up or a suspend must not start the shell's prompt there, over the report,
  // but below the last grid row shown.
  cpu_set_t cpus;
  ASSERT_EQ(0, ::sched_getaffinity(0, sizeof cpus, &cpus));
  if (CPU_COUNT(&cpus) < 2) GTEST_SKIP() << "one processor: the check uses no threads";
  // A regular catalogue of 16 MiB or more is read in pieces on several threads; each read of
  // it waits 50 ms, so that the threads run for a while.
  std::string big;
  const std::string line = "aaaaaaa,bbbbbbb,ccccccc\r\n";
  while (big.size() < (std::size_t{17} << 20)) big += line;
  Write("BIG.CAT", big);
  enum class End { kTerm, kHangUp, kSuspend };
  for (const int rows : {25, 24}) {
    for (const End end : {End::kTerm, End::kHangUp, End::kSuspend}) {
      const std::string what =
          std::to_string(rows) + " rows, end " + std::to_string(static_cast<int>(end));
      Launch l = At("none:0:EIO", "50000");
      l.rows = rows;
      l.jobControl = end == End::kSuspend;
      auto t = Start(l);
      const pid_t pid = t->Pid();
      const int before = Threads(pid);
      t->Send("big.cat\r");
      // Seen from outside: the pieces are being read on threads of their own. The signal comes
      // while they run (the screen may not show the check yet: it is drawn between pieces).
      ASSERT_TRUE(t->WaitFor([&] { return Threads(pid) >= before + 2; }, 10000)) << what;
      if (end == End::kSuspend) {
        ::kill(pid, SIGTSTP);
        ASSERT_TRUE(t->WaitFor([&] { return t->Stopped(); })) << what;
        t->Pump(100);
        EXPECT_TRUE(PtyTerm::SameSettings(t->Before(), t->Now())) << what;
      } else {
        ::kill(pid, end == End::kTerm ? SIGTERM : SIGHUP);
        EXPECT_EQ(end == End::kTerm ? SIGTERM : SIGHUP, EndOf(*t, 5000)) << what;
        ExpectGivenBack(*t, what);
      }
      // One line feed from the bottom row lifted the grid: the heading rule (grid row 6) stands
      // on row 5, whole, and the cursor in column 1 of the bottom row, which is blank.
      EXPECT_EQ(" " + std::string(78, '-'), t->Row(5)) << what << "\n" << t->Screen();
      EXPECT_EQ(rows, t->CursorRow()) << what;
      EXPECT_EQ(1, t->CursorCol()) << what;
      EXPECT_EQ("", t->Row(rows)) << what;
      if (end == End::kSuspend) {
        // The shell writes there; the continue draws every cell of the grid over it.
        t->Show("[1]+  Stopped                 vantorellis\r\n$ fg\r\nvantorellis\r\n");
        ::kill(pid, SIGCONT);
        ASSERT_TRUE(t->WaitForText(rows, "Press Any Key to END", 30000)) << t->Screen();
        t->Pump(100);
        EXPECT_EQ(std::string::npos, t->Screen().find("Stopped")) << t->Screen();
        EXPECT_EQ(std::string::npos, t->Screen().find("$ fg")) << t->Screen();
        EXPECT_EQ("   BIG.CAT checks out OK!... No Problem here!", t->Row(rows - 2));
        t->Send("q");
        EXPECT_EQ(0, EndOf(*t, 5000)) << what;
      }
      EXPECT_EQ(big, Read("BIG.CAT"));
    }
  }
}

TEST_F(WaysOut, ATerminalThatStopsReadingHoldsNoStop) {
  for (const int sig : {SIGTERM, SIGQUIT, SIGHUP}) {
    auto t = Start(BaseLaunch());
    // Every resize redraws the whole page; nothing reads it, so the terminal's buffer fills and
    // the program's writes wait.
    for (int i = 0; i < 120; ++i) {
      t->Resize(i % 2 == 0 ? 24 : 25, 80);
      ::usleep(5000);
    }
    ::kill(t->Pid(), sig);
    const auto start = Clock::now();
    EXPECT_EQ(sig, EndOf(*t, 3000, false)) << sig;
    EXPECT_LT(MsSince(start), 1000) << sig;
    EXPECT_TRUE(PtyTerm::SameSettings(t->Before(), t->Now())) << sig;
  }
}

TEST_F(WaysOut, AHangUpWithoutSighupEndsEveryWaitAsSighupWould) {
  enum class Where { kEndPrompt, kPause, kNoticePause, kNotice };
  for (const Where where :
       {Where::kEndPrompt, Where::kPause, Where::kNoticePause, Where::kNotice}) {
    // The shell ignores the hang-up and passes no SIGHUP on: the program sees only its reads.
    Launch l =
        At(where == Where::kNoticePause || where == Where::kNotice ? "open:1:EIO" : "none:0:EIO");
    l.jobControl = true;
    l.leaderIgnoresHangUp = true;
    auto t = Start(l);
    if (where == Where::kPause) {
      t->Send("nofile\r");
      ASSERT_TRUE(t->WaitForText(8, "does NOT exist!")) << t->Screen();
    } else if (where == Where::kEndPrompt) {
      t->Send("dir.cat\r");
      ASSERT_TRUE(t->WaitForText(25, "Print Screen")) << t->Screen();
    } else {
      t->Send("dir.cat\r");
      ASSERT_TRUE(t->WaitForText(4, "Hit any key to return to system")) << t->Screen();
      if (where == Where::kNotice) t->Pump(500);
    }
    t->HangUp();
    EXPECT_EQ(SIGHUP, EndOf(*t, 3000)) << static_cast<int>(where);
    EXPECT_EQ(catalogue_, Read("DIR.CAT"));
  }
}

TEST_F(WaysOut, TheConsoleToneOnlyOnAVirtualConsole) {
  // TERM says linux, but the terminal is a pseudo-terminal (ssh from a console): no console
  // tone, so with no sound device the bell rings.
  Launch l = BaseLaunch();
  l.term = "linux";
  auto t = std::make_unique<PtyTerm>(l);
  ASSERT_TRUE(t->WaitForText(7, "Name of DIR.CAT to Check:")) << t->Screen();
  t->Send("nofile\r");
  ASSERT_TRUE(t->WaitForText(8, "NOFILE does NOT exist!")) << t->Screen();
  EXPECT_TRUE(t->WaitFor([&] { return t->Raw().find('\a') != std::string::npos; }, 1000));
  ASSERT_TRUE(t->WaitFor([&] { return t->Row(8).empty(); }, 6000)) << t->Screen();
  t->Send("\r");
  ExpectCleanEnd(*t);
}

// Runs the binary with no terminal, its standard handles given; returns its pid.
pid_t Spawn(const std::string& dir, int in, int out, int err) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::setenv("ALSA_CONFIG_PATH", "/dev/null", 1);
    const std::string bin = Binary();
    char* argv[] = {const_cast<char*>(bin.c_str()), nullptr};
    ::execv(bin.c_str(), argv);
    ::_exit(127);
  }
  return pid;
}

std::string ReadAll(int fd) {
  std::string out;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 1000);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return out;
}

TEST_F(WaysOut, NonBlockingStandardHandlesAreWaitedFor) {
  const int err = ::open((dir_ + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(err, 0);
  // The reference: a name on a plain pipe, the report into a plain pipe read at once.
  auto run = [&](bool nonBlockingIn, bool nonBlockingOut) {
    int in[2];
    int out[2];
    EXPECT_EQ(0, ::pipe(in));
    EXPECT_EQ(0, ::pipe(out));
    if (nonBlockingIn) ::fcntl(in[0], F_SETFL, ::fcntl(in[0], F_GETFL) | O_NONBLOCK);
    if (nonBlockingOut) ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);
    const pid_t pid = Spawn(dir_, in[0], out[1], err);
    ::close(in[0]);
    ::close(out[1]);
    // The name comes half a second late on non-blocking input; the reader of non-blocking
    // output starts a second late.
    if (nonBlockingIn) ::usleep(500000);
    // A program that ended already must fail this write, not end the test.
    const auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(8, ::write(in[1], "dir.cat\n", 8));
    ::signal(SIGPIPE, oldPipe);
    ::close(in[1]);
    if (nonBlockingOut) ::usleep(1000000);
    std::string got = ReadAll(out[0]);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return got;
  };
  const std::string reference = run(false, false);
  ASSERT_GT(reference.size(), 1u << 19);
  EXPECT_NE(std::string::npos, reference.find("Press Any Key to End"));
  // Compared whole, reported by size: the texts are long.
  for (const bool lateName : {false, true}) {
    const std::string got = run(lateName, !lateName);
    EXPECT_EQ(reference.size(), got.size()) << lateName;
    EXPECT_TRUE(reference == got) << lateName;
  }
  ::close(err);
  EXPECT_EQ("", Read("err.txt"));
}

TEST_F(WaysOut, TheReportIsNeverAppendedToItsOwnCatalogue) {
  // Should the check read its own report back, the file size limit stops it early.
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 64u << 20;
  ::setrlimit(RLIMIT_FSIZE, &small);
  Launch l = BaseLaunch();
  l.stdoutFile = dir_ + "/DIR.CAT";
  l.stdoutAppend = true;
  auto t = std::make_unique<PtyTerm>(l);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_TRUE(t->WaitFor([&] { return Read("DIR.CAT").find("Check: ") != std::string::npos; }));
  t->Send("dir.cat\r");
  const auto status = t->WaitExit(5000);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(PtyTerm::SameSettings(t->Before(), t->Now()));
  // The catalogue is as it was, followed only by the program's own text, which ends with the
  // report of the refused open.
  const std::string now = Read("DIR.CAT");
  ASSERT_GE(now.size(), catalogue_.size());
  EXPECT_EQ(catalogue_, now.substr(0, catalogue_.size()));
  EXPECT_LT(now.size(), catalogue_.size() + 4096);
  const std::string added = now.substr(catalogue_.size());
  EXPECT_NE(std::string::npos, added.find("Path/File access error in module VORANDE  at address "))
      << added.substr(0, 400);
  EXPECT_EQ(std::string::npos, added.find("aaaaaaa,bbbbbbb")) << added.substr(0, 400);
}

} // namespace
} // namespace vant::e2e

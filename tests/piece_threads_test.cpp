// The host's worker threads: a piece's thread never takes the program's asynchronous signals,
// whose handlers only the program's own thread may run, and still takes the faults it causes.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/posix/posix_threads.h"
#include "platform/posix/signals.h"
#include "tests/memory_ranges.h"
#include "tests/pieced_scan.h"

namespace vant {
namespace {

TEST(PieceThreads, AWorkerRunsWithOnlyTheFaultSignalsOpen) {
  struct Case {
    int signo;
    bool blocked; // on the worker
  };
  const Case cases[] = {
      {SIGINT, true},  {SIGTERM, true}, {SIGHUP, true},   {SIGQUIT, true},  {SIGWINCH, true},
      {SIGTSTP, true}, {SIGCONT, true}, {SIGPIPE, true},  {SIGUSR1, true},  {SIGALRM, true},
      {SIGCHLD, true}, {SIGABRT, true}, {SIGRTMIN, true}, {SIGSEGV, false}, {SIGBUS, false},
      {SIGFPE, false}, {SIGILL, false}, {SIGTRAP, false}, {SIGSYS, false},
  };
  sigset_t callerBefore;
  ASSERT_EQ(0, ::pthread_sigmask(SIG_BLOCK, nullptr, &callerBefore));
  PosixWorkerThreads workers;
  sigset_t seen;
  sigemptyset(&seen);
  ASSERT_TRUE(workers.Start([&seen] { ::pthread_sigmask(SIG_BLOCK, nullptr, &seen); }));
  workers.JoinAll();
  for (const Case& c : cases) {
    EXPECT_EQ(c.blocked, sigismember(&seen, c.signo) == 1) << strsignal(c.signo);
  }
  // The mask of the thread that started the worker is as it was.
  sigset_t callerAfter;
  ASSERT_EQ(0, ::pthread_sigmask(SIG_BLOCK, nullptr, &callerAfter));
  for (const Case& c : cases) {
    EXPECT_EQ(sigismember(&callerBefore, c.signo), sigismember(&callerAfter, c.signo))
        << strsignal(c.signo);
  }
}

// As many as asked, whatever the processors, started as the host starts them.
class FourHostThreads final : public WorkerThreads {
 public:
  int Count() const override { return 4; }
  bool Start(std::function<void()> body) override { return host_.Start(std::move(body)); }
  void JoinAll() override { host_.JoinAll(); }

 private:
  PosixWorkerThreads host_;
};

// A storm of resizes and continues while a large catalogue is checked in pieces on four threads:
// the handlers set their flags on the program's own thread alone, which takes them meanwhile, as
// the terminal does. Under ThreadSanitizer (the `threads` preset), a handler run on a piece's
// thread would race with those takes.
TEST(PieceThreads, ASignalStormDuringAThreadedCheckIsTakenOnTheProgramsThread) {
  std::string bytes;
  for (int k = 0; k < 400000; ++k) bytes += k % 17 == 0 ? "a,b\r\n" : "ab,cd,ef\r\n";
  MemoryFile file(bytes);
  PieceSettings p;
  p.minFileSize = 0;
  p.pieceSize = 64 << 10;
  p.hostRead = 4096;
  InstallSignalHandlers(-1, termios{});
  std::atomic<bool> done{false};
  std::atomic<int> sent{0};
  // The storm's own thread takes none of what it sends.
  sigset_t all;
  sigfillset(&all);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread storm([&] {
    while (!done.load()) {
      ::kill(::getpid(), sent.fetch_add(1) % 2 == 0 ? SIGWINCH : SIGCONT);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  FourHostThreads workers;
  int taken = 0;
  PiecedScan read;
  for (int round = 0; round < 3; ++round) {
    MemorySource source(file, p.hostRead);
    read = ReadPieced(source.Source(), workers, p);
    // What the terminal does with the flags between its waits.
    taken += TakeResize() ? 1 : 0;
    taken += TakeContinue() ? 1 : 0;
  }
  done = true;
  storm.join();
  while (TakeResize() || TakeContinue()) ++taken;
  DrainSignalWake();
  RemoveSignalHandlers();
  EXPECT_GT(read.piecesTaken, 10u);
  EXPECT_GT(sent.load(), 10);
  EXPECT_GT(taken, 0);
  EXPECT_EQ(std::size_t{400000}, read.counts.size());
}

} // namespace
} // namespace vant

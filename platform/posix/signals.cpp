#include "platform/posix/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace vant {

namespace {

// Only flags, the self-pipe and what the crash handler needs: all a handler may touch.
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_stop = 0;  // a terminating signal's number
volatile sig_atomic_t g_break = 0; // SIGINT from outside: Ctrl-Break
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_tstp = 0;
volatile sig_atomic_t g_cont = 0;
int g_ttyFd = -1;
termios g_saved{};
char g_crashSeq[64];
std::size_t g_crashLen = 0;
char g_altStack[64 * 1024];

// Every signal whose default action ends the process and that the program has no use of ends
// it as SIGTERM does: the terminal is put back first. The real-time signals join them, from
// SIGRTMIN to SIGRTMAX as the C library reports them.
constexpr int kStopSignals[] = {SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGXFSZ, SIGXCPU, SIGUSR1,
                                SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
// Signals that dump core: the handler itself restores what it can and raises the signal again.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kOtherSignals[] = {SIGINT, SIGWINCH, SIGTSTP, SIGCONT};

struct sigaction g_oldActions[NSIG];

void Wake() {
  if (g_pipe[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
  }
}

void OnSignal(int sig) {
  const int saved = errno;
  switch (sig) {
    case SIGINT:
      g_break = 1;
      break;
    case SIGWINCH:
      g_winch = 1;
      break;
    case SIGTSTP:
      g_tstp = 1;
      break;
    case SIGCONT:
      g_cont = 1;
      break;
    default:
      if (g_stop == 0) g_stop = sig;
      break;
  }
  Wake();
  errno = saved;
}

void OnCrash(int sig) {
  // Only async-signal-safe calls: one precomputed write and the saved terminal settings.
  if (g_ttyFd >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(g_ttyFd, g_crashSeq, g_crashLen);
    ::tcsetattr(g_ttyFd, TCSANOW, &g_saved);
  }
  ::raise(sig);
}

bool Take(volatile sig_atomic_t& flag) {
  if (flag == 0) return false;
  flag = 0;
  return true;
}

} // namespace

int PendingStopSignal() {
  return g_stop;
}

bool BreakPending() {
  return g_break != 0;
}

bool SignalsPending() {
  return g_stop != 0 || g_break != 0 || g_winch != 0 || g_tstp != 0 || g_cont != 0;
}

bool TakeBreak() {
  return Take(g_break);
}

bool TakeSuspend() {
  return Take(g_tstp);
}

bool TakeContinue() {
  return Take(g_cont);
}

bool TakeResize() {
  return Take(g_winch);
}

int SignalWakeFd() {
  return g_pipe[0];
}

void OpenSignalWake() {
  if (g_pipe[0] < 0) {
    if (::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_pipe[0] = g_pipe[1] = -1;
  }
}

void DrainSignalWake() {
  char buf[64];
  while (g_pipe[0] >= 0 && ::read(g_pipe[0], buf, sizeof buf) > 0) {
  }
}

void InstallSignalHandlers(int ttyFd, const termios& settings) {
  g_ttyFd = ttyFd;
  g_saved = settings;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  for (int sig : kStopSignals) ::sigaction(sig, &sa, &g_oldActions[sig]);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) ::sigaction(sig, &sa, &g_oldActions[sig]);
  for (int sig : kOtherSignals) ::sigaction(sig, &sa, &g_oldActions[sig]);
  stack_t ss{};
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof g_altStack;
  ::sigaltstack(&ss, nullptr);
  struct sigaction crash {};
  crash.sa_handler = OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = static_cast<int>(SA_RESETHAND | SA_ONSTACK);
  for (int sig : kCrashSignals) ::sigaction(sig, &crash, &g_oldActions[sig]);
}

void RemoveSignalHandlers() {
  for (int sig : kStopSignals) ::sigaction(sig, &g_oldActions[sig], nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) ::sigaction(sig, &g_oldActions[sig], nullptr);
  for (int sig : kOtherSignals) ::sigaction(sig, &g_oldActions[sig], nullptr);
  for (int sig : kCrashSignals) ::sigaction(sig, &g_oldActions[sig], nullptr);
  g_ttyFd = -1;
}

void SetCrashBytes(std::string_view bytes) {
  g_crashLen = std::min(bytes.size(), sizeof g_crashSeq);
  std::memcpy(g_crashSeq, bytes.data(), g_crashLen);
}

} // namespace vant

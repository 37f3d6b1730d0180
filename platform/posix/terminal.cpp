#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vant {

namespace {

constexpr std::int64_t kFrameNs = 16'666'667;   // about 60 frames a second
constexpr std::int64_t kEscapeNs = 40'000'000;  // a lone ESC is the Esc key after this
constexpr std::int64_t kStringNs = 500'000'000; // a reply string never ended is dropped after this
constexpr std::int64_t kQueryNs = 200'000'000;  // the longest wait for the cursor-shape reply

// --- signal state: only flags, a self-pipe and what the crash handler needs ---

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

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kOtherSignals[] = {SIGINT, SIGWINCH, SIGTSTP, SIGCONT};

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

struct sigaction g_oldActions[NSIG];

void InstallSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  for (int sig : kStopSignals) ::sigaction(sig, &sa, &g_oldActions[sig]);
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

void RemoveSignals() {
  for (int sig : kStopSignals) ::sigaction(sig, &g_oldActions[sig], nullptr);
  for (int sig : kOtherSignals) ::sigaction(sig, &g_oldActions[sig], nullptr);
  for (int sig : kCrashSignals) ::sigaction(sig, &g_oldActions[sig], nullptr);
}

void DrainPipe() {
  char buf[64];
  while (g_pipe[0] >= 0 && ::read(g_pipe[0], buf, sizeof buf) > 0) {
  }
}

void AppendNumber(std::string& out, int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (len > 0) out.push_back(buf[--len]);
}

// The bytes the crash handler sends: the terminal's modes put back, then the cursor to column
// 1 below the rows of the grid shown, so that the shell's prompt begins on a fresh row.
void SetCrashSequence(int rowsShown) {
  std::string seq = "\x1b[?25h\x1b[0 q\x1b[r\x1b[0m\x1b[?7h\x1b[?2004l\x1b[";
  AppendNumber(seq, rowsShown);
  seq += "H\n";
  g_crashLen = std::min(seq.size(), sizeof g_crashSeq);
  std::memcpy(g_crashSeq, seq.data(), g_crashLen);
}

int MsUntil(std::int64_t nowNs, std::int64_t thenNs) {
  if (thenNs <= nowNs) return 0;
  const std::int64_t ms = (thenNs - nowNs + 999'999) / 1'000'000;
  return static_cast<int>(std::min<std::int64_t>(ms, 1'000'000));
}

} // namespace

Terminal::Terminal(TickClock& clock)
    : Terminal(clock, ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}

namespace {

bool LinuxConsole() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "linux") == 0;
}

} // namespace

Terminal::Terminal(TickClock& clock, int fd)
    : clock_(clock), fd_(fd), linuxConsole_(LinuxConsole()), writer_(linuxConsole_) {
  if (fd_ >= 0 && ::isatty(fd_) == 0) {
    ::close(fd_);
    fd_ = -1;
  }
  for (Cell& c : page_.cells) c = Cell{' ', 0x07};
}

Terminal::~Terminal() {
  Restore();
  if (fd_ >= 0) ::close(fd_);
}

void Terminal::Send(const std::string& bytes) {
  if (fd_ < 0 || hungUp_) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      hungUp_ = true; // EIO: the terminal has gone
      return;
    }
  }
}

void Terminal::WriteRaw(std::string_view bytes) {
  Send(std::string(bytes));
}

void Terminal::Frame(bool full) {
  std::string out;
  if (full) writer_.Restart(out);
  writer_.Frame(page_, ViewportFor(page_, termRows_, termCols_), termCols_, out);
  if (!out.empty()) Send(out);
}

void Terminal::Present(bool force) {
  if (fd_ < 0 || !begun_) return;
  const std::int64_t now = clock_.NowNs();
  if (!force && now - lastFrameNs_ < kFrameNs) return;
  Frame(!frontValid_);
  frontValid_ = true;
  lastFrameNs_ = now;
}

bool Terminal::FrameDue() {
  return fd_ >= 0 && begun_ && clock_.NowNs() - lastFrameNs_ >= kFrameNs;
}

void Terminal::Beep() {
  Send("\a");
}

// --- keys ---

bool Terminal::Drain() {
  if (fd_ < 0 || hungUp_) return false;
  char buf[4096];
  bool gotBytes = false;
  while (true) {
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, 0);
    if (r <= 0) break;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (p.revents & POLLIN) == 0) {
      hungUp_ = true;
      return false;
    }
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
      gotBytes = true;
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      break;
    } else {
      hungUp_ = true;
      return false;
    }
  }
  // The quiet spell that settles an unfinished sequence counts from the last byte that came.
  if (decoder_.Partial()) {
    if (partialSinceNs_ < 0 || gotBytes) partialSinceNs_ = clock_.NowNs();
  } else {
    partialSinceNs_ = -1;
  }
  return true;
}

void Terminal::SettleEscape() {
  if (partialSinceNs_ < 0) return;
  const std::int64_t quiet = clock_.NowNs() - partialSinceNs_;
  if (quiet >= kStringNs) {
    decoder_.LongTimeout();
  } else if (quiet >= kEscapeNs) {
    decoder_.Timeout();
  } else {
    return;
  }
  // A reply string still open waits on, up to the long timeout.
  if (!decoder_.Partial()) partialSinceNs_ = -1;
}

void Terminal::HandleSignals() {
  if (g_stop == 0 && g_break == 0 && g_winch == 0 && g_tstp == 0 && g_cont == 0) return;
  DrainPipe();
  if (g_stop != 0) {
    const int sig = g_stop;
    throw HostStop{sig};
  }
  if (g_break != 0) {
    g_break = 0;
    decoder_.Keys().push_back(Key{0x00, scan::kCtrlBreak});
  }
  if (g_tstp != 0) {
    g_tstp = 0;
    Suspend();
  }
  if (g_cont != 0) {
    g_cont = 0;
    Resume();
  }
  if (g_winch != 0) {
    g_winch = 0;
    winsize ws{};
    if (fd_ >= 0 && ::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      termRows_ = ws.ws_row;
      termCols_ = ws.ws_col;
    }
    SetCrashSequence(std::min(TextPage::kRows, termRows_));
    // The terminal may have moved or dropped cells: clear it and draw the grid again.
    frontValid_ = false;
    Present(true);
  }
}

void Terminal::Poll() {
  HandleSignals();
  if (hungUp_) throw HostStop{SIGHUP};
}

bool Terminal::KeyReady() {
  HandleSignals();
  Drain();
  SettleEscape();
  return !decoder_.Keys().empty();
}

Key Terminal::ReadKey() {
  while (true) {
    HandleSignals();
    Drain();
    SettleEscape();
    if (!decoder_.Keys().empty()) {
      const Key k = decoder_.Keys().front();
      decoder_.Keys().pop_front();
      return k;
    }
    if (fd_ < 0) return Key{0x0D, 0x1C};
    if (hungUp_) throw HostStop{SIGHUP};
    int timeout = -1;
    if (partialSinceNs_ >= 0) {
      const std::int64_t now = clock_.NowNs();
      const std::int64_t next = now - partialSinceNs_ < kEscapeNs ? partialSinceNs_ + kEscapeNs
                                                                  : partialSinceNs_ + kStringNs;
      timeout = MsUntil(now, next);
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
    ::poll(p, g_pipe[0] >= 0 ? 2 : 1, timeout);
  }
}

void Terminal::Flush() {
  HandleSignals();
  Drain();
  decoder_.Keys().clear();
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

void Terminal::BeginWait() {
  HandleSignals();
  // Bytes already waiting were typed before the wait: they go to the program's own buffer and
  // do not end it.
  Drain();
  waitBegun_ = true;
}

WaitEnd Terminal::WaitForPress(std::optional<std::int64_t> deadlineNs) {
  if (!waitBegun_) BeginWait();
  waitBegun_ = false;
  while (true) {
    const std::int64_t now = clock_.NowNs();
    if (deadlineNs && now >= *deadlineNs) return WaitEnd::kTimedOut;
    if (fd_ < 0 && !deadlineNs) return WaitEnd::kKeyPressed;
    if (hungUp_) throw HostStop{SIGHUP};
    const int timeout = deadlineNs ? MsUntil(now, *deadlineNs) : -1;
    pollfd p[2] = {{fd_, POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
    pollfd* first = fd_ >= 0 ? &p[0] : &p[1];
    const int count = (fd_ >= 0 ? 1 : 0) + (g_pipe[0] >= 0 ? 1 : 0);
    if (count == 0) {
      clock_.SleepUntilNs(*deadlineNs);
      return WaitEnd::kTimedOut;
    }
    const int r = ::poll(first, static_cast<nfds_t>(count), timeout);
    if (r < 0) continue;
    if (g_break != 0) {
      HandleSignals();
      return WaitEnd::kKeyPressed;
    }
    HandleSignals();
    if (fd_ >= 0 && p[0].revents != 0) {
      if ((p[0].revents & POLLIN) != 0) return WaitEnd::kKeyPressed;
      hungUp_ = true;
      throw HostStop{SIGHUP};
    }
  }
}

// --- session ---

void Terminal::QueryCursorShape() {
  if (linuxConsole_) return; // the Linux console would show the request as text
  Send("\x1bP$q q\x1b\\\x1b[c");
  const int repliesBefore = decoder_.DeviceAttributeReplies();
  const std::int64_t until = clock_.NowNs() + kQueryNs;
  while (decoder_.DeviceAttributeReplies() == repliesBefore) {
    const std::int64_t now = clock_.NowNs();
    if (now >= until) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, MsUntil(now, until)) <= 0) break;
    if (!Drain()) break;
  }
  std::string dcs;
  if (decoder_.TakeDcs(dcs)) {
    // "1$r" then the shape and " q".
    if (dcs.rfind("1$r", 0) == 0) {
      const int shape = std::atoi(dcs.c_str() + 3);
      if (shape >= 0 && shape <= 6) startShape_ = shape;
    }
  }
}

void Terminal::TakeOver() {
  termios raw = saved_;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &raw);
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    termRows_ = ws.ws_row;
    termCols_ = ws.ws_col;
  }
  Send("\x1b[?7l\x1b[?2004h\x1b[?25l\x1b[0m");
  writer_.ModesSet();
  frontValid_ = false;
}

void Terminal::GiveBack() {
  std::string out = "\x1b[?25h";
  if (linuxConsole_) {
    out += "\x1b[?0c";
  } else if (startShape_) {
    out += "\x1b[";
    AppendNumber(out, *startShape_);
    out += " q";
  } else {
    out += "\x1b[0 q";
  }
  out += "\x1b[r\x1b[0m\x1b[?7h\x1b[?2004l";
  writer_.End(page_, out);
  Send(out);
  // TCSANOW, never a flush: a key that ended the last wait stays queued for the shell.
  ::tcsetattr(fd_, TCSANOW, &saved_);
}

void Terminal::Suspend() {
  Present(true);
  GiveBack();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction mine {};
  ::sigaction(SIGTSTP, &dfl, &mine);
  ::raise(SIGTSTP);
  // Stopped here until continued.
  ::sigaction(SIGTSTP, &mine, nullptr);
  g_cont = 0;
  TakeOver();
  Present(true);
}

void Terminal::Resume() {
  // Continued after a stop that did not pass through Suspend (SIGSTOP from outside).
  TakeOver();
  Present(true);
}

void Terminal::Begin() {
  if (begun_) return;
  begun_ = true;
  if (fd_ < 0) return;
  if (::tcgetattr(fd_, &saved_) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  if (g_pipe[0] < 0) {
    if (::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_pipe[0] = g_pipe[1] = -1;
  }
  g_ttyFd = fd_;
  g_saved = saved_;
  InstallSignals();
  TakeOver();
  SetCrashSequence(std::min(TextPage::kRows, termRows_));
  QueryCursorShape();
  std::string out;
  if (termRows_ < TextPage::kRows || termCols_ < TextPage::kCols) {
    // One line, with autowrap on for it: it goes up into the scrollback with the user's
    // earlier output, so it covers no cell of the grid.
    out += "\x1b[?7hvantorellis needs 80 x 25; this terminal is ";
    AppendNumber(out, termCols_);
    out += " x ";
    AppendNumber(out, termRows_);
    out += ".\r\n\x1b[?7l";
  }
  // Push what the terminal shows up into its scrollback; the first frame then clears the
  // screen and draws the page at the top left. The scroll region is the whole screen, so
  // that every line feed keeps its row.
  out += "\x1b[r\x1b[";
  AppendNumber(out, termRows_);
  out.push_back('H');
  out.append(static_cast<std::size_t>(termRows_), '\n');
  Send(out);
  frontValid_ = false;
  Present(true);
}

void Terminal::Restore() {
  if (!begun_) return;
  begun_ = false;
  if (fd_ < 0) return;
  GiveBack();
  RemoveSignals();
  g_ttyFd = -1;
}

} // namespace vant

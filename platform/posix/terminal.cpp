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

#include "platform/posix/signals.h"

namespace vant {

namespace {

constexpr std::int64_t kFrameNs = 16'666'667;   // about 60 frames a second
constexpr std::int64_t kEscapeNs = 40'000'000;  // a lone ESC is the Esc key after this
constexpr std::int64_t kStringNs = 500'000'000; // a reply string never ended is dropped after this
constexpr std::int64_t kQueryNs = 200'000'000;  // the longest wait for the cursor-shape reply
// The longest wait for the terminal to take the bytes that put it back: on a stop, and otherwise.
constexpr std::int64_t kGiveBackStopNs = 250'000'000;
constexpr std::int64_t kGiveBackNs = 1'000'000'000;
// The program's keyboard buffer holds this many keys; the terminal is read only while it has
// room, so that a flood waits in the kernel's tty buffer, which holds it back at its source.
constexpr std::size_t kKeyRoom = 256;
// The most one look at the terminal reads, so that a flood of bytes that make no keys (a reply
// string that never ends) cannot hold the program either.
constexpr std::size_t kDrainBytes = std::size_t{64} * 1024;

// The bytes the crash handler sends: the terminal's modes put back, then the cursor to column
// 1 below the rows of the grid shown, so that the shell's prompt begins on a fresh row.
void SetCrashSequence(int rowsShown) {
  std::string seq = "\x1b[?25h\x1b[0 q\x1b[r\x1b[0m\x1b[?7h\x1b[?2004l\x1b[";
  AppendDecimal(seq, rowsShown);
  seq += "H\n";
  SetCrashBytes(seq);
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

void Terminal::Send(const std::string& bytes, std::optional<std::int64_t> deadlineNs) {
  if (fd_ < 0 || hungUp_) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      hungUp_ = true; // EIO: the terminal has gone
      return;
    }
    // The terminal takes no more for now. The rest is dropped when a stop or a break is asked
    // for meanwhile, or when the deadline passes; the next frame is then drawn in full.
    pollfd p[2] = {{fd_, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
    int timeout = -1;
    nfds_t count = SignalWakeFd() >= 0 ? 2 : 1;
    if (deadlineNs) {
      timeout = MsUntil(clock_.NowNs(), *deadlineNs);
      count = 1;
    } else if (PendingStopSignal() != 0 || BreakPending()) {
      timeout = 0;
    }
    if (timeout == 0) {
      frontValid_ = false;
      return;
    }
    if (::poll(p, count, timeout) > 0 && count == 2 && (p[1].revents & POLLIN) != 0) {
      // The flags stay set for HandleSignals; only the wake-ups are taken.
      DrainSignalWake();
    }
  }
}

void Terminal::WriteRaw(std::string_view bytes) {
  Send(std::string(bytes));
}

void Terminal::Frame(bool full) {
  std::string out;
  if (full) writer_.Restart();
  writer_.Frame(page_, ViewportFor(page_, termRows_, termCols_), termRows_, termCols_, out);
  // Set before the send: a send cut short clears it, so the next frame is drawn in full.
  frontValid_ = true;
  if (!out.empty()) Send(out);
}

void Terminal::Present(bool force) {
  if (fd_ < 0 || !begun_) return;
  const std::int64_t now = clock_.NowNs();
  if (!force && now - lastFrameNs_ < kFrameNs) return;
  Frame(!frontValid_);
  lastFrameNs_ = now;
}

bool Terminal::FrameDue() {
  return fd_ >= 0 && begun_ && clock_.NowNs() - lastFrameNs_ >= kFrameNs;
}

void Terminal::Beep() {
  Send("\a");
}

// --- keys ---

bool Terminal::Drain(bool fill) {
  if (fd_ < 0 || hungUp_) return false;
  // Reading starts again once half the room is free, so that a long run of keys is taken in
  // reads of many bytes rather than one at a time.
  if (!fill && decoder_.Keys().size() >= kKeyRoom / 2) return true;
  char buf[4096];
  bool gotBytes = false;
  std::size_t taken = 0;
  // A stop asked for between two reads is acted on before more input is taken.
  while (PendingStopSignal() == 0 && taken < kDrainBytes) {
    const std::size_t held = decoder_.Keys().size();
    if (held >= kKeyRoom) break;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, 0);
    if (r <= 0) break;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (p.revents & POLLIN) == 0) {
      hungUp_ = true;
      return false;
    }
    // A byte makes at most one key: what is read fits the room, but for the few bytes that the
    // decoder holds after a string start (see KeyDecoder), which become keys together.
    const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, kKeyRoom - held));
    if (n > 0) {
      decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
      gotBytes = true;
      taken += static_cast<std::size_t>(n);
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
    decoder_.GiveUpReplies();
    decoder_.Timeout();
  } else if (quiet >= kEscapeNs) {
    decoder_.Timeout();
  } else {
    return;
  }
  // A reply string still open waits on, up to the long timeout.
  if (!decoder_.Partial()) partialSinceNs_ = -1;
}

void Terminal::HandleSignals() {
  if (!SignalsPending()) return;
  DrainSignalWake();
  if (const int sig = PendingStopSignal(); sig != 0) throw HostStop{sig};
  if (TakeBreak()) {
    decoder_.Keys().push_back(Key{0x00, scan::kCtrlBreak});
  }
  if (TakeSuspend()) Suspend();
  if (TakeContinue()) Resume();
  if (TakeResize()) {
    winsize ws{};
    if (fd_ >= 0 && ::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      termRows_ = ws.ws_row;
      termCols_ = ws.ws_col;
    }
    SetCrashSequence(std::min(TextPage::kRows, termRows_));
    // The terminal may have moved or dropped cells: draw every cell of the grid again.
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
    if (fd_ < 0) return Key{ascii::kEnter, scan::kEnter};
    if (hungUp_) throw HostStop{SIGHUP};
    int timeout = -1;
    if (partialSinceNs_ >= 0) {
      const std::int64_t now = clock_.NowNs();
      const std::int64_t next = now - partialSinceNs_ < kEscapeNs ? partialSinceNs_ + kEscapeNs
                                                                  : partialSinceNs_ + kStringNs;
      timeout = MsUntil(now, next);
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    ::poll(p, SignalWakeFd() >= 0 ? 2 : 1, timeout);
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
  // do not end it. What the buffer has no room for is read and dropped with the beep, as a full
  // keyboard buffer refuses keys, so that no byte typed before the wait can end it.
  Drain(true);
  if (fd_ < 0 || hungUp_) {
    waitBegun_ = true;
    return;
  }
  int pending = 0;
  if (::ioctl(fd_, FIONREAD, &pending) == 0 && pending > 0) {
    char buf[4096];
    auto left = static_cast<std::size_t>(pending);
    bool dropped = false;
    while (left > 0 && PendingStopSignal() == 0) {
      const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, left));
      if (n > 0) {
        left -= static_cast<std::size_t>(n);
        dropped = true;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        break;
      } else {
        hungUp_ = true;
        break;
      }
    }
    if (dropped) Beep();
  }
  HandleSignals();
  waitBegun_ = true;
}

WaitEnd Terminal::WaitForPress(std::optional<std::int64_t> deadlineNs) {
  if (!waitBegun_) BeginWait();
  waitBegun_ = false;
  while (true) {
    if (BreakPending()) {
      HandleSignals();
      return WaitEnd::kKeyPressed;
    }
    HandleSignals();
    const std::int64_t now = clock_.NowNs();
    if (deadlineNs && now >= *deadlineNs) return WaitEnd::kTimedOut;
    if (fd_ < 0 && !deadlineNs) return WaitEnd::kKeyPressed;
    if (hungUp_) throw HostStop{SIGHUP};
    const int timeout = deadlineNs ? MsUntil(now, *deadlineNs) : -1;
    pollfd p[2] = {{fd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    pollfd* first = fd_ >= 0 ? &p[0] : &p[1];
    const int count = (fd_ >= 0 ? 1 : 0) + (SignalWakeFd() >= 0 ? 1 : 0);
    if (count == 0) {
      clock_.SleepUntilNs(*deadlineNs);
      return WaitEnd::kTimedOut;
    }
    const int r = ::poll(first, static_cast<nfds_t>(count), timeout);
    if (r < 0) continue;
    if (BreakPending()) {
      HandleSignals();
      return WaitEnd::kKeyPressed;
    }
    HandleSignals();
    if (fd_ >= 0 && p[0].revents != 0) {
      // A hung-up terminal also reports input as readable: the hang-up is no key press.
      if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        hungUp_ = true;
        throw HostStop{SIGHUP};
      }
      return WaitEnd::kKeyPressed;
    }
  }
}

// --- session ---

std::optional<std::pair<int, int>> Terminal::QueryTerminal() {
  if (linuxConsole_) return std::nullopt; // the Linux console would show the requests as text
  decoder_.ExpectReplies();
  Send("\x1bP$q q\x1b\\\x1b[6n\x1b[c");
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
  const std::optional<CursorReport> report = decoder_.TakeCursorReport();
  if (!report) return std::nullopt;
  return std::pair{std::min(report->row, termRows_), std::min(report->col, termCols_)};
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

void Terminal::GiveBack(bool belowGrid) {
  std::string out = "\x1b[?25h";
  if (linuxConsole_) {
    out += "\x1b[?0c";
  } else if (startShape_) {
    out += "\x1b[";
    AppendDecimal(out, *startShape_);
    out += " q";
  } else {
    out += "\x1b[0 q";
  }
  out += "\x1b[r\x1b[0m\x1b[?7h\x1b[?2004l";
  writer_.End(page_, belowGrid, out);
  // A terminal that stopped reading holds the way out for a bounded time only.
  Send(out, clock_.NowNs() + (PendingStopSignal() != 0 ? kGiveBackStopNs : kGiveBackNs));
  // TCSANOW, never a flush: a key that ended the last wait stays queued for the shell.
  ::tcsetattr(fd_, TCSANOW, &saved_);
}

void Terminal::Suspend() {
  Present(true);
  GiveBack(true);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction mine {};
  ::sigaction(SIGTSTP, &dfl, &mine);
  ::raise(SIGTSTP);
  // Stopped here until continued.
  ::sigaction(SIGTSTP, &mine, nullptr);
  // The continue that ended the stop is this resume's own.
  TakeContinue();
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
  OpenSignalWake();
  // Writes never block: a terminal that stops reading must not hold a stop or the way out. The
  // open file description is the program's own, so no other process sees the flag.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  InstallSignalHandlers(fd_, saved_);
  TakeOver();
  SetCrashSequence(std::min(TextPage::kRows, termRows_));
  const std::optional<std::pair<int, int>> cursor = QueryTerminal();
  std::string notice;
  if (termRows_ < TextPage::kRows || termCols_ < TextPage::kCols) {
    // One line, cut to the terminal's width so that it takes one row: it goes up into the
    // scrollback with the user's earlier output, so it covers no cell of the grid.
    notice = "vantorellis needs 80 x 25; this terminal is ";
    AppendDecimal(notice, termCols_);
    notice += " x ";
    AppendDecimal(notice, termRows_);
    notice += ".";
    notice.resize(std::min(notice.size(), static_cast<std::size_t>(termCols_)));
  }
  // Push what the terminal shows up into its scrollback, with line feeds on the bottom row;
  // the first frame then clears the screen and draws the page at the top left. The scroll
  // region is the whole screen, so that every line feed keeps its row.
  std::string out;
  if (cursor) {
    // Only the rows that hold output go up: those above the cursor, and the cursor's own when
    // it stands after text. The notice goes on the row below them, and up with them.
    int used = cursor->first - 1 + (cursor->second > 1 ? 1 : 0);
    out += "\x1b[r";
    if (!notice.empty()) {
      if (used == termRows_) {
        out += "\x1b[";
        AppendDecimal(out, termRows_);
        out += "H\n";
        --used;
      }
      out += "\x1b[";
      AppendDecimal(out, ++used);
      out.push_back('H');
      out += notice;
    }
    if (used > 0) {
      out += "\x1b[";
      AppendDecimal(out, termRows_);
      out.push_back('H');
      out.append(static_cast<std::size_t>(used), '\n');
    }
  } else {
    // Where the cursor is is not known: the notice where it stands, with autowrap on, then
    // every row of the screen.
    if (!notice.empty()) out += "\x1b[?7h" + notice + "\r\n\x1b[?7l";
    out += "\x1b[r\x1b[";
    AppendDecimal(out, termRows_);
    out.push_back('H');
    out.append(static_cast<std::size_t>(termRows_), '\n');
  }
  // The screen is blank now, so that clearing it puts nothing more into the scrollback.
  writer_.Clear(out);
  // Set before the send, as for a frame: a send cut short clears it.
  frontValid_ = true;
  Send(out);
  Present(true);
}

void Terminal::Restore() {
  if (!begun_) return;
  begun_ = false;
  if (fd_ < 0) return;
  // A stop from outside or a hang-up may come at any point, with the cursor on a rule of the
  // screen, say: the shell's prompt then begins below the grid.
  GiveBack(PendingStopSignal() != 0 || hungUp_);
  RemoveSignalHandlers();
}

} // namespace vant

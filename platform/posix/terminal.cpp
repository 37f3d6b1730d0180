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

constexpr std::int64_t kFrameNs = 16'666'667;  // about 60 frames a second
constexpr std::int64_t kEscapeNs = 40'000'000; // a lone ESC is the Esc key after this
constexpr std::int64_t kQueryNs = 200'000'000; // the longest wait for the cursor-shape reply
// Queries outstanding this long after they went out are given up: the terminal does not answer
// them (an answer over a slow link, in 700 ms say, still counts).
constexpr std::int64_t kRepliesNs = 1'000'000'000;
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
// 1 of the terminal's row that shows the grid's last row in view, and a line feed, so that the
// shell's prompt begins on a fresh row below the grid.
void SetCrashSequence(int lastGridRow) {
  std::string seq = "\x1b[?25h\x1b[0 q\x1b[r\x1b[0m\x1b[?7h\x1b[?2004l\x1b[";
  AppendDecimal(seq, lastGridRow);
  seq += "H\n";
  SetCrashBytes(seq);
}

int MsUntil(std::int64_t nowNs, std::int64_t thenNs) {
  if (thenNs <= nowNs) return 0;
  const std::int64_t ms = (thenNs - nowNs + 999'999) / 1'000'000;
  return static_cast<int>(std::min<std::int64_t>(ms, 1'000'000));
}

// A poll's timeout until thenNs; none (-1) without it.
int TimeoutUntil(std::int64_t nowNs, std::optional<std::int64_t> thenNs) {
  return thenNs ? MsUntil(nowNs, *thenNs) : -1;
}

// The bytes waiting to be read on fd; 0 where that cannot be told.
std::size_t PendingBytes(int fd) {
  int pending = 0;
  return ::ioctl(fd, FIONREAD, &pending) == 0 && pending > 0 ? static_cast<std::size_t>(pending)
                                                             : 0;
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
  FollowResize();
  // While a resize's redraw is held, where the grid stands is not known: the page goes out
  // once it is.
  if (resize_.Holding()) return;
  const std::int64_t now = clock_.NowNs();
  if (!force && now - lastFrameNs_ < kFrameNs) return;
  Frame(!frontValid_);
  lastFrameNs_ = now;
}

bool Terminal::FrameDue() {
  return fd_ >= 0 && begun_ && !resize_.Holding() && clock_.NowNs() - lastFrameNs_ >= kFrameNs;
}

void Terminal::Beep() {
  Send("\a");
}

void Terminal::AimCrashBytes() {
  SetCrashSequence(writer_.Top() + std::min(TextPage::kRows, termRows_) - 1);
}

// --- keys ---

void Terminal::Feed(const char* bytes, std::size_t n) {
  const std::size_t early = std::min(n, lineModeBytes_);
  if (early > 0) decoder_.FeedFromLineMode(std::string_view(bytes, early));
  if (n > early) decoder_.Feed(std::string_view(bytes + early, n - early));
  lineModeBytes_ -= early;
}

void Terminal::ExpireReplies() {
  if (!decoder_.AwaitingReplies() || clock_.NowNs() < repliesDueNs_) return;
  decoder_.GiveUpReplies();
  // Pieces held for an answer are keys again, once the quiet spell has passed.
  if (decoder_.Partial()) partialSinceNs_ = clock_.NowNs();
}

bool Terminal::Drain(Reading reading) {
  if (fd_ < 0 || hungUp_) return false;
  ExpireReplies();
  // Reading starts again once half the room is free, so that a long run of keys is taken in
  // reads of many bytes rather than one at a time.
  if (reading == Reading::kWhenHalfFree && decoder_.Keys().size() >= kKeyRoom / 2) return true;
  const bool toAnswer = reading == Reading::kToAnswer && decoder_.AwaitingReplies();
  char buf[4096];
  bool gotBytes = false;
  std::size_t taken = 0;
  // A stop asked for between two reads is acted on before more input is taken.
  while (PendingStopSignal() == 0 && taken < kDrainBytes) {
    if (toAnswer && !decoder_.AwaitingReplies()) break;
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
    const ssize_t n = ::read(fd_, buf, toAnswer ? 1 : std::min(sizeof buf, kKeyRoom - held));
    if (n > 0) {
      Feed(buf, static_cast<std::size_t>(n));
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
  if (!decoder_.Partial()) {
    partialSinceNs_ = -1;
  } else if (gotBytes) {
    partialSinceNs_ = clock_.NowNs();
  }
  return true;
}

void Terminal::ReadUntilAnswered(int replies, std::int64_t untilNs) {
  while (decoder_.AwaitingReplies() && decoder_.DeviceAttributeReplies() < replies && !hungUp_ &&
         decoder_.Keys().size() < kKeyRoom) {
    const std::int64_t now = clock_.NowNs();
    if (now >= untilNs) return;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, MsUntil(now, untilNs));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    if ((p.revents & POLLIN) == 0) {
      hungUp_ = true;
      return;
    }
    char b = 0;
    const ssize_t n = ::read(fd_, &b, 1);
    if (n == 1) {
      Feed(&b, 1);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      hungUp_ = true;
      return;
    }
  }
}

void Terminal::Ask(const std::string& queries) {
  decoder_.ExpectReplies();
  repliesDueNs_ = clock_.NowNs() + kRepliesNs;
  Send(queries);
}

bool Terminal::Answers() const {
  return !linuxConsole_ && (decoder_.DeviceAttributeReplies() > 0 || decoder_.AwaitingReplies());
}

void Terminal::SettleEscape() {
  if (partialSinceNs_ < 0 || clock_.NowNs() - partialSinceNs_ < kEscapeNs) return;
  decoder_.Timeout();
  // What still waits (an answer's pieces while its query is outstanding) waits for its bytes
  // or for the queries to be given up, not for more quiet.
  partialSinceNs_ = -1;
}

std::optional<std::int64_t> Terminal::NextDueNs() const {
  std::optional<std::int64_t> due;
  auto consider = [&due](std::int64_t t) {
    if (!due || t < *due) due = t;
  };
  if (partialSinceNs_ >= 0) consider(partialSinceNs_ + kEscapeNs);
  if (decoder_.AwaitingReplies()) consider(repliesDueNs_);
  if (const std::optional<std::int64_t> t = resize_.NextNs()) consider(*t);
  return due;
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
    ReadSize();
    if (Answers() && writer_.ViewShown()) {
      // The terminal may have moved its rows: the redraw waits until it says where.
      resize_.Resized(clock_.NowNs());
    } else {
      PlaceGrid(std::nullopt);
    }
  }
}

void Terminal::Service() {
  HandleSignals();
  ExpireReplies();
  FollowResize();
}

void Terminal::FollowResize() {
  if (!resize_.Holding() || fd_ < 0 || hungUp_) return;
  if (resize_.AskDue(clock_.NowNs())) {
    resize_.Ask(clock_.NowNs(), decoder_.DeviceAttributeReplies() + decoder_.OutstandingQueries());
    Ask("\x1b[6n\x1b[c");
  }
  Drain(Reading::kToAnswer);
  if (!resize_.Over(clock_.NowNs(), decoder_.DeviceAttributeReplies())) return;
  // A resize that came after the size was read may be in the answer already: its signal may
  // not be taken yet, so the size is looked at again, and a new one asks again.
  if (ReadSize()) {
    resize_.Resized(clock_.NowNs());
    return;
  }
  std::optional<CursorReport> report = decoder_.TakeCursorReport();
  resize_.Done();
  PlaceGrid(report && resize_.Answers(*report) ? std::optional<int>(report->row) : std::nullopt);
}

void Terminal::FinishResize(bool stop) {
  if (!resize_.Holding()) return;
  if (!resize_.Asked()) {
    // The key that ended the last wait is the shell's: where it is queued, an answer would come
    // behind it, and nothing is asked. A stop needs no key kept.
    if (!stop && PendingBytes(fd_) > 0) {
      resize_.Done();
      PlaceGrid(std::nullopt);
      return;
    }
    resize_.Ask(clock_.NowNs(), decoder_.DeviceAttributeReplies() + decoder_.OutstandingQueries());
    Ask("\x1b[6n\x1b[c");
  }
  ReadUntilAnswered(resize_.AttributesAnswered(), resize_.AnswerDeadlineNs());
  std::optional<CursorReport> report = decoder_.TakeCursorReport();
  resize_.Done();
  PlaceGrid(report && resize_.Answers(*report) ? std::optional<int>(report->row) : std::nullopt);
}

void Terminal::PlaceGrid(std::optional<int> reportedRow) {
  const Viewport after = ViewportFor(page_, termRows_, termCols_);
  Placement at;
  // Where the terminal's cursor stood in the grid is needed to follow it: not known after a
  // frame cut short.
  if (reportedRow && frontValid_ && writer_.ViewShown() && writer_.CursorRow() != 0) {
    at = PlaceAfterResize(writer_.View(), writer_.Top(), writer_.CursorRow(),
                          std::min(*reportedRow, termRows_), after, termRows_);
  }
  std::string out;
  writer_.Moved(at.top, at.scrollUp, termRows_, out);
  writer_.Frame(page_, after, termRows_, termCols_, out);
  frontValid_ = true;
  Send(out);
  lastFrameNs_ = clock_.NowNs();
  AimCrashBytes();
}

bool Terminal::ReadSize() {
  winsize ws{};
  if (fd_ < 0 || ::ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) {
    return false;
  }
  const bool changed = ws.ws_row != termRows_ || ws.ws_col != termCols_;
  termRows_ = ws.ws_row;
  termCols_ = ws.ws_col;
  return changed;
}

void Terminal::Poll() {
  Service();
  if (hungUp_) throw HostStop{SIGHUP};
}

bool Terminal::KeyReady() {
  Service();
  Drain();
  SettleEscape();
  return !decoder_.Keys().empty();
}

Key Terminal::ReadKey() {
  while (true) {
    Service();
    Drain();
    SettleEscape();
    if (!decoder_.Keys().empty()) {
      const Key k = decoder_.Keys().front();
      decoder_.Keys().pop_front();
      return k;
    }
    if (fd_ < 0) return Key{ascii::kEnter, scan::kEnter};
    if (hungUp_) throw HostStop{SIGHUP};
    pollfd p[2] = {{fd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    ::poll(p, SignalWakeFd() >= 0 ? 2 : 1, TimeoutUntil(clock_.NowNs(), NextDueNs()));
  }
}

void Terminal::Flush() {
  Service();
  Drain();
  decoder_.Keys().clear();
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
  lineModeBytes_ = 0;
}

void Terminal::BeginWait() {
  Service();
  // Bytes already waiting were typed before the wait: they go to the program's own buffer and
  // do not end it. What the buffer has no room for is read and dropped with the beep, as a full
  // keyboard buffer refuses keys, so that no byte typed before the wait can end it.
  Drain(Reading::kToRoom);
  if (fd_ < 0 || hungUp_) {
    waitBegun_ = true;
    keysAtWait_ = decoder_.Keys().size();
    return;
  }
  if (const std::size_t pending = PendingBytes(fd_); pending > 0) {
    char buf[4096];
    std::size_t left = pending;
    bool dropped = false;
    while (left > 0 && PendingStopSignal() == 0) {
      const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, left));
      if (n > 0) {
        left -= static_cast<std::size_t>(n);
        lineModeBytes_ -= std::min(lineModeBytes_, static_cast<std::size_t>(n));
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
  Service();
  waitBegun_ = true;
  keysAtWait_ = decoder_.Keys().size();
}

WaitEnd Terminal::WaitForPress(std::optional<std::int64_t> deadlineNs) {
  if (!waitBegun_) BeginWait();
  waitBegun_ = false;
  while (true) {
    if (BreakPending()) {
      HandleSignals();
      return WaitEnd::kKeyPressed;
    }
    Service();
    SettleEscape();
    // A key that came in while the wait went on (read with a reply, say) ends it.
    if (decoder_.Keys().size() > keysAtWait_) return WaitEnd::kKeyPressed;
    const std::int64_t now = clock_.NowNs();
    if (deadlineNs && now >= *deadlineNs) return WaitEnd::kTimedOut;
    if (fd_ < 0 && !deadlineNs) return WaitEnd::kKeyPressed;
    if (hungUp_) throw HostStop{SIGHUP};
    std::optional<std::int64_t> wake = NextDueNs();
    if (deadlineNs && (!wake || *deadlineNs < *wake)) wake = deadlineNs;
    pollfd p[2] = {{fd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    pollfd* first = fd_ >= 0 ? &p[0] : &p[1];
    const int count = (fd_ >= 0 ? 1 : 0) + (SignalWakeFd() >= 0 ? 1 : 0);
    if (count == 0) {
      clock_.SleepUntilNs(*deadlineNs);
      return WaitEnd::kTimedOut;
    }
    const int r = ::poll(first, static_cast<nfds_t>(count), TimeoutUntil(now, wake));
    if (r < 0) continue;
    if (BreakPending()) {
      HandleSignals();
      return WaitEnd::kKeyPressed;
    }
    Service();
    if (fd_ >= 0 && p[0].revents != 0) {
      // What woke the poll may have been read meanwhile (an answer that the redraw after a
      // resize waited for): only what is there now counts.
      p[0].revents = 0;
      if (::poll(&p[0], 1, 0) <= 0) continue;
      // A hung-up terminal also reports input as readable: the hang-up is no key press.
      if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        hungUp_ = true;
        throw HostStop{SIGHUP};
      }
      // A reply can be told from a key only by reading it. A timed wait reads what comes, and
      // drops the replies: a key goes into the program's buffer, where the entry that follows
      // finds it. A wait for a key alone leaves the key unread for whoever reads next (the
      // shell, after the end), but while the program's own query is outstanding, whose answer
      // is read up to its last byte.
      const bool mayRead = deadlineNs.has_value() || decoder_.AwaitingReplies();
      if (!mayRead || decoder_.Keys().size() >= kKeyRoom) return WaitEnd::kKeyPressed;
      if (!Drain(deadlineNs ? Reading::kToRoom : Reading::kToAnswer)) throw HostStop{SIGHUP};
    }
  }
}

// --- session ---

std::optional<std::pair<int, int>> Terminal::QueryTerminal() {
  if (linuxConsole_) return std::nullopt; // the Linux console would show the requests as text
  const int repliesBefore = decoder_.DeviceAttributeReplies();
  Ask("\x1bP$q q\x1b\\\x1b[6n\x1b[c");
  ReadUntilAnswered(repliesBefore + 1, clock_.NowNs() + kQueryNs);
  std::string dcs;
  if (decoder_.TakeDcs(dcs)) {
    // "1$r" then the shape and " q".
    if (dcs.rfind("1$r", 0) == 0) {
      const int shape = std::atoi(dcs.c_str() + 3);
      if (shape >= 0 && shape <= 6) startShape_ = shape;
    }
  }
  const std::optional<CursorReport> report = decoder_.TakeCursorReport();
  if (!report || report->afterAttributes != repliesBefore) return std::nullopt;
  return std::pair{std::min(report->row, termRows_), std::min(report->col, termCols_)};
}

void Terminal::TakeOver() {
  termios raw = saved_;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &raw);
  // What was typed before now went through the terminal's line mode, which made a LF of Enter
  // where its settings map CR to LF.
  lineModeBytes_ = (saved_.c_iflag & ICRNL) != 0 ? PendingBytes(fd_) : 0;
  ReadSize();
  Send("\x1b[?7l\x1b[?2004h\x1b[?25l\x1b[0m");
  writer_.ModesSet();
  // Taken again after a stop, the grid is drawn afresh at the top of the screen.
  std::string none;
  resize_.Done();
  writer_.Moved(1, 0, termRows_, none);
  frontValid_ = false;
}

void Terminal::GiveBack(bool belowGrid) {
  if (!hungUp_) {
    const bool stop = PendingStopSignal() != 0;
    FinishResize(stop);
    // Answers still due would land on the shell's command line: they are read and dropped, up
    // to the last one's final byte, so that a key typed after it stays queued for the shell.
    const std::int64_t until =
        stop ? std::min(repliesDueNs_, clock_.NowNs() + kGiveBackStopNs) : repliesDueNs_;
    ReadUntilAnswered(decoder_.DeviceAttributeReplies() + decoder_.OutstandingQueries(), until);
  }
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
  AimCrashBytes();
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

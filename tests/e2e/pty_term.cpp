/*
 * Runs the binary on one side of a pseudo-terminal and plays the terminal on the other: a test's
 * keys are written to the master, and the program's output is read from it into libvterm, whose
 * callbacks update the cursor and scrollback state. The constructor connects the handles and
 * forks; from then on output moves only while Pump runs, directly or through the waiting methods,
 * so the screen is as old as the last pump. The test keeps its own slave descriptor open, so
 * settings and queued input can still be read after the program has ended.
 */
#include "tests/e2e/pty_term.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/cp437.h"

namespace vant::e2e {

std::string Binary() {
  return VANT_BINARY;
}

// libvterm hands back the PtyTerm registered with these functions as `user`; returning 1 tells it
// the event was handled. Its positions count from 0 and the tests' from 1, so emulator row 24 is
// stored as row 25.
struct Callbacks {
  static int MoveCursor(VTermPos pos, VTermPos, int visible, void* user) {
    auto* t = static_cast<PtyTerm*>(user);
    t->cursorRow_ = pos.row + 1;
    t->cursorCol_ = pos.col + 1;
    t->cursorVisible_ = visible != 0;
    return 1;
  }
  static int SetTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* t = static_cast<PtyTerm*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) t->cursorVisible_ = val->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) t->cursorShape_ = val->number;
    return 1;
  }
  static int PushLine(int cols, const VTermScreenCell* cells, void* user) {
    auto* t = static_cast<PtyTerm*>(user);
    std::string line;
    for (int c = 0; c < cols; ++c) {
      if (cells[c].chars[0] == 0) {
        line.push_back(' ');
      } else {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cells[c].chars[i] != 0; ++i) {
          AppendUtf8(line, static_cast<char32_t>(cells[c].chars[i]));
        }
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    t->scrollback_.push_back(line);
    return 1;
  }
};

namespace {

// The entries are matched by position, so each function must stay in its slot; libvterm skips the
// null ones.
const VTermScreenCallbacks kCallbacks = {
    nullptr, nullptr, &Callbacks::MoveCursor, &Callbacks::SetTermProp,
    nullptr, nullptr, &Callbacks::PushLine,   nullptr,
};

} // namespace

void PtyTerm::OnOutput(const char* s, std::size_t len, void* user) {
  // The emulator's own replies (device attributes and the like) go back to the program.
  auto* t = static_cast<PtyTerm*>(user);
  // Dropping the reply here is how a terminal that answers no queries is played; a program that
  // asks then gets nothing back.
  if (!t->answers_) return;
  [[maybe_unused]] const ssize_t n = ::write(t->master_, s, len);
}

PtyTerm::PtyTerm(const Launch& launch) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(launch.rows);
  ws.ws_col = static_cast<unsigned short>(launch.cols);
  if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
    throw std::runtime_error("openpty failed");
  }
  ::tcgetattr(slave_, &before_);
  // The -1 values mean that no pipe was made; the child tests for them before closing the write
  // end.
  int inPipe[2] = {-1, -1};
  if (launch.stdinPipe && ::pipe(inPipe) != 0) throw std::runtime_error("pipe failed");

  vt_ = vterm_new(launch.rows, launch.cols);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &PtyTerm::OnOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_reset(screen_, 1);
  // Set before the first bytes are shown, because a query among them would already make the
  // emulator reply.
  answers_ = launch.answers;
  Show(launch.shown);
  if (!launch.typedAhead.empty()) {
    // Typed before the program runs: line mode takes it in (and echoes it, as the terminal
    // shows), until the line is complete.
    [[maybe_unused]] const ssize_t n =
        ::write(master_, launch.typedAhead.data(), launch.typedAhead.size());
    // In line mode the slave becomes readable only once a line is complete, so this returns early
    // for text that ends a line and otherwise waits the full second.
    pollfd ready{slave_, POLLIN, 0};
    ::poll(&ready, 1, 1000);
  }

  // Under job control the program is a grandchild, whose process id only the leader learns from
  // its fork; the leader passes it back through this pipe.
  int pidPipe[2] = {-1, -1};
  if (launch.jobControl && ::pipe(pidPipe) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    if (launch.jobControl) {
      // Like a shell: the program runs in a process group of its own in the foreground, and
      // this session leader waits for it and ends as it ended.
      ::signal(SIGTTOU, SIG_IGN);
      // Leader and job both set the job's process group, so it exists whichever of them runs
      // first. The job then restores SIGTTOU, since an ignored signal would stay ignored across
      // exec.
      const pid_t job = ::fork();
      if (job != 0) {
        // The terminal's other side is the test's alone, so that closing it hangs up.
        ::close(master_);
        ::setpgid(job, job);
        ::tcsetpgrp(slave_, job);
        if (launch.leaderIgnoresHangUp) ::signal(SIGHUP, SIG_IGN);
        // Sent last: the test's constructor blocks until this arrives, so the foreground group and
        // the SIGHUP choice are in place before a test can act on them.
        [[maybe_unused]] const ssize_t w = ::write(pidPipe[1], &job, sizeof job);
        int st = 0;
        while (::waitpid(job, &st, 0) < 0 && errno == EINTR) {
        }
        // Dying of the same signal, with its default action restored first, lets WaitExit see a
        // signal death rather than an exit code.
        if (WIFSIGNALED(st)) {
          ::signal(WTERMSIG(st), SIG_DFL);
          ::kill(::getpid(), WTERMSIG(st));
        }
        ::_exit(WIFEXITED(st) ? WEXITSTATUS(st) : 1);
      }
      ::setpgid(0, 0);
      ::signal(SIGTTOU, SIG_DFL);
    }
    ::dup2(launch.stdinPipe ? inPipe[0] : slave_, 0);
    // Opened before the chdir below, so a relative path is taken from the test's directory and not
    // from the program's.
    if (!launch.stdoutFile.empty()) {
      const int fd = ::open(launch.stdoutFile.c_str(),
                            O_WRONLY | O_CREAT | (launch.stdoutAppend ? O_APPEND : O_TRUNC), 0644);
      ::dup2(fd, 1);
    } else {
      ::dup2(slave_, 1);
    }
    ::dup2(slave_, 2);
    ::close(master_);
    // If the program kept this write end itself, its standard input would never reach end of file.
    if (inPipe[1] >= 0) ::close(inPipe[1]);
    if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
    // putenv keeps the pointer instead of copying, which holds here because the strings live until
    // exec. TERM is set afterwards and so wins over a TERM in `env`.
    for (const auto& e : launch.env) ::putenv(const_cast<char*>(e.c_str()));
    ::setenv("TERM", launch.term.c_str(), 1);
    if (launch.onlyProcessor >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(static_cast<std::size_t>(launch.onlyProcessor), &set);
      if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(125);
    }
    const std::string bin = Binary();
    char* argv[] = {const_cast<char*>(bin.c_str()), nullptr};
    ::execv(bin.c_str(), argv);
    ::_exit(127);
  }
  if (launch.jobControl) {
    [[maybe_unused]] const ssize_t r = ::read(pidPipe[0], &programPid_, sizeof programPid_);
    ::close(pidPipe[0]);
    ::close(pidPipe[1]);
  }
  if (launch.stdinPipe) {
    ::close(inPipe[0]);
    [[maybe_unused]] const ssize_t n =
        ::write(inPipe[1], launch.stdinData.data(), launch.stdinData.size());
    ::close(inPipe[1]);
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

// A program already reaped by WaitExit must not be killed or waited for again, as its id may
// belong to another process by then. Freeing the emulator frees its screen too.
PtyTerm::~PtyTerm() {
  if (!exited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (vt_ != nullptr) vterm_free(vt_);
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

// The master is non-blocking, so a full input queue gives a short count, or 0, instead of a hang.
std::size_t PtyTerm::Send(const std::string& bytes) {
  const ssize_t n = ::write(master_, bytes.data(), bytes.size());
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void PtyTerm::Pump(int ms) {
  if (master_ < 0) {
    ::usleep(static_cast<useconds_t>(ms) * 1000);
    return;
  }
  // The whole time passes, whatever arrives: a test that waits out a pause of the program must
  // not be cut short by the program's own output.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buf[65536];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{master_, POLLIN, 0};
    // The clamp matters: poll takes a negative timeout as "wait for ever".
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0) {
      if ((p.revents & POLLIN) == 0) {
        // Hung up with nothing left to read: only the rest of the time to wait out.
        if (left.count() > 0) ::usleep(static_cast<useconds_t>(left.count()) * 1000);
        return;
      }
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) {
        raw_.append(buf, static_cast<std::size_t>(n));
        vterm_input_write(vt_, buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        // The program's side is closed: nothing more can come.
        if (left.count() > 0) ::usleep(static_cast<useconds_t>(left.count()) * 1000);
        return;
      }
    }
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

// The condition is tested before the clock, so it is tried at least once even with `ms` 0, and
// once more after the last pump.
bool PtyTerm::WaitFor(const std::function<bool()>& pred, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    Pump(10);
  }
}

bool PtyTerm::WaitForText(int row, const std::string& text, int ms) {
  return WaitFor([&] { return Row(row).find(text) != std::string::npos; }, ms);
}

// The status can be collected from the system only once, so it is stored and later calls return it
// at once.
std::optional<int> PtyTerm::WaitExit(int ms, bool read) {
  if (exited_) return status_;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    // With reading off, output piles up in the terminal's buffer, and a program that writes enough
    // blocks there.
    if (read) {
      Pump(5);
    } else {
      ::usleep(2000);
    }
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      status_ = status;
      // Picks up output written just before the end, so that the screen is complete for the checks
      // that follow.
      Pump(20);
      return status;
    }
  }
  return std::nullopt;
}

std::string PtyTerm::Row(int row) const {
  std::string out;
  int rows = 0;
  int cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  for (int c = 0; c < cols; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c}, &cell);
    if (cell.chars[0] == 0) {
      out.push_back(' ');
    } else {
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        AppendUtf8(out, static_cast<char32_t>(cell.chars[i]));
      }
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Blank rows count too: 25 rows always give 24 newlines.
std::string PtyTerm::Screen() const {
  int rows = 0;
  int cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  std::string out;
  for (int r = 1; r <= rows; ++r) {
    out += Row(r);
    if (r != rows) out.push_back('\n');
  }
  return out;
}

bool PtyTerm::Stopped() const {
  std::ifstream f("/proc/" + std::to_string(Pid()) + "/stat");
  std::string stat;
  std::getline(f, stat);
  // The command name stands in parentheses and may itself hold spaces or ")", so the last one is
  // sought. In "12 (a b) T" it is at index 7 and the state letter at 9. A process that is gone
  // gives an empty string and false.
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

termios PtyTerm::Now() const {
  termios t{};
  if (slave_ >= 0) ::tcgetattr(slave_, &t);
  return t;
}

// Compared field by field, so padding bytes cannot make equal settings differ.
bool PtyTerm::SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string PtyTerm::QueuedInput() const {
  // Read it the way the shell would, but without waiting: the queue as the program left it.
  termios t = Now();
  termios raw = t;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // With both at 0 a read returns at once when the queue is empty, which ends the loop. What is
  // read is consumed, so a second call does not return it again.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(slave_, TCSANOW, &raw);
  std::string out;
  char buf[256];
  while (true) {
    const ssize_t n = ::read(slave_, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::tcsetattr(slave_, TCSANOW, &t);
  return out;
}

void PtyTerm::HangUp() {
  ::close(master_);
  // The -1 makes Pump merely pass the time, Now return zeroed settings and the destructor skip the
  // close. The emulator stays, so the last screen can still be read.
  master_ = -1;
  ::close(slave_);
  slave_ = -1;
}

double PtyTerm::CpuSeconds() const {
  std::ifstream f("/proc/" + std::to_string(Pid()) + "/stat");
  std::string stat;
  std::getline(f, stat);
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  // Counting starts at the state letter, the third field of the whole line, so user and system
  // time, fields 14 and 15, are the 12th and 13th here. With 100 ticks a second, 150 and 50 ticks
  // give 2.0.
  for (int i = 1; i <= 13 && rest >> field; ++i) {
    if (i == 12) utime = std::stol(field);
    if (i == 13) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// These bytes bypass the pseudo-terminal and are not added to `raw_`, but a query among them can
// still send a reply to the program.
void PtyTerm::Show(const std::string& bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

void PtyTerm::Resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(master_, TIOCSWINSZ, &ws);
  vterm_set_size(vt_, rows, cols);
}

} // namespace vant::e2e

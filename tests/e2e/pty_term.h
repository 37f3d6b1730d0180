// The real binary on a pseudo-terminal, its output fed into libvterm, a real terminal emulator,
// whose cells, cursor and modes the tests then read.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace vant::e2e {

// How the program's standard handles are connected.
struct Launch {
  std::string cwd;              // working directory of the program
  std::string stdoutFile;       // non-empty: standard output goes to this file
  std::string stdinData;        // with stdinPipe: what standard input holds
  bool stdinPipe = false;       // standard input is a pipe instead of the terminal
  std::vector<std::string> env; // extra NAME=VALUE settings
  bool jobControl = false;      // run under a session leader, as a shell runs a job
  int rows = 25;
  int cols = 80;

  bool stdoutAppend = false;           // with stdoutFile: appended to it, as ">>" does
  bool leaderIgnoresHangUp = false;    // with jobControl: the leader ignores SIGHUP, passes none on
  std::string term = "xterm-256color"; // TERM
  int onlyProcessor = -1;              // 0 or more: the program may run on this processor only
  std::string shown;                   // what the terminal shows before the start (a shell's
                                       // output), as bytes written to it
  bool answers = true;                 // the terminal answers queries (libvterm's replies)
  std::string typedAhead;              // typed while the shell started the program, in the
                                       // terminal's line mode
};

class PtyTerm {
 public:
  explicit PtyTerm(const Launch& launch);
  ~PtyTerm();
  PtyTerm(const PtyTerm&) = delete;
  PtyTerm& operator=(const PtyTerm&) = delete;

  // Sends bytes as typed keys, as many as the terminal takes now; how many it took.
  std::size_t Send(const std::string& bytes);
  // Reads what the program writes for `ms`, feeding the emulator; the whole time passes.
  void Pump(int ms);
  // Pumps until pred holds or ms pass; returns whether it held.
  bool WaitFor(const std::function<bool()>& pred, int ms = 5000);
  bool WaitForText(int row, const std::string& text, int ms = 5000);
  // Waits for the program to end; its wait status, or nothing after ms. read: the program's
  // output is read meanwhile (else the terminal stops reading).
  std::optional<int> WaitExit(int ms = 5000, bool read = true);

  // A row of the emulator's screen, trailing blanks removed; all its rows joined by newlines.
  std::string Row(int row) const;
  std::string Screen() const;
  // The rows that went up into the scrollback, oldest first, trailing blanks removed.
  const std::vector<std::string>& Scrollback() const { return scrollback_; }
  int CursorRow() const { return cursorRow_; }
  int CursorCol() const { return cursorCol_; }
  bool CursorVisible() const { return cursorVisible_; }
  int CursorShape() const { return cursorShape_; }
  // The program's process (under job control, not the session leader's).
  pid_t Pid() const { return programPid_ > 0 ? programPid_ : pid_; }
  // Whether the program's process is stopped.
  bool Stopped() const;

  // The terminal settings (as `stty -g` sees them) before the start, and now.
  const termios& Before() const { return before_; }
  termios Now() const;
  static bool SameSettings(const termios& a, const termios& b);
  // Whatever is still queued for the next reader of the terminal (the shell, after the end).
  std::string QueuedInput() const;
  // Bytes that reach the terminal from elsewhere than the program (another program writing to
  // the same terminal, or the terminal's own doing): the emulator shows them, the program
  // does not know.
  void Show(const std::string& bytes);
  // Resizes the terminal and tells the program.
  void Resize(int rows, int cols);
  // Closes the terminal's master side under the program: a hang-up.
  void HangUp();
  // CPU seconds the program's process has used so far.
  double CpuSeconds() const;
  // Everything the program sent, raw.
  const std::string& Raw() const { return raw_; }

 private:
  static void OnOutput(const char* s, std::size_t len, void* user);

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  pid_t programPid_ = -1;
  int status_ = 0;
  bool exited_ = false;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  termios before_{};
  int cursorRow_ = 1;
  int cursorCol_ = 1;
  bool cursorVisible_ = true;
  int cursorShape_ = 1;
  std::string raw_;
  std::vector<std::string> scrollback_;
  bool answers_ = true; // the emulator's replies go back to the program
  friend struct Callbacks;
};

// The binary under test.
std::string Binary();

} // namespace vant::e2e

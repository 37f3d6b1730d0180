// A tmux server of its own, with its default options but escape-time 0, running one command in
// one window: a real terminal whose screen, scrollback and size a test reads and changes.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vant::e2e {

class Tmux {
 public:
  Tmux(int rows, int cols, const std::string& command, const std::string& dir = "")
      // A socket of its own for every server: a server killed a moment ago may still hold the
      // last one's.
      : socket_("vant-" + std::to_string(::getpid()) + "-" + std::to_string(++servers_)) {
    Run("-f /dev/null new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
        (dir.empty() ? "" : " -c " + Quote(dir)) + " " + Quote(command));
    Run("set-option -g escape-time 0");
  }
  ~Tmux() { Run("kill-server"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // An interactive shell with no start-up files and the prompt "$ ", as a user's would be.
  static std::string Shell() {
    return "env -i PATH=/usr/bin:/bin HOME=/tmp TERM=screen PS1='$ ' ALSA_CONFIG_PATH=/dev/null "
           "bash --norc --noprofile -i";
  }

  // Keys by tmux's names ("Enter", "x"); text typed as it is.
  void Keys(const std::string& keys) { Run("send-keys " + keys); }
  void Type(const std::string& text) { Run("send-keys -l " + Quote(text)); }
  // The screen's rows, trailing blanks removed, joined by newlines.
  std::string Pane() {
    std::string pane = Run("capture-pane -p");
    if (!pane.empty() && pane.back() == '\n') pane.pop_back();
    return pane;
  }
  // Whether the screen's last row that is not blank begins with the shell's prompt, "$".
  static bool AtPrompt(const std::string& pane) {
    const std::size_t end = pane.find_last_not_of('\n');
    if (end == std::string::npos) return false;
    const std::size_t begin = pane.rfind('\n', end);
    return pane[begin == std::string::npos ? 0 : begin + 1] == '$';
  }
  // The rows that went into the scrollback, oldest first, then the screen's.
  std::vector<std::string> History() {
    const std::vector<std::string> all = Lines(Run("capture-pane -p -S -"));
    const auto kept =
        static_cast<std::size_t>(std::stoi("0" + Run("display -p '#{history_size}'")));
    return std::vector<std::string>(
        all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(kept, all.size())));
  }
  std::vector<std::string> ScrollbackAndScreen() { return Lines(Run("capture-pane -p -S -")); }
  // The window's new size: tmux tells the program with SIGWINCH.
  void Resize(int rows, int cols) {
    Run("resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  // The process that the window runs (the shell), and its first child (the program it runs).
  pid_t PanePid() { return static_cast<pid_t>(std::stoi("0" + Run("display -p '#{pane_pid}'"))); }
  pid_t ChildPid() {
    const pid_t shell = PanePid();
    std::ifstream f("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                    "/children");
    pid_t child = 0;
    f >> child;
    return child;
  }
  // From now on what the window's program writes is copied to file (made empty first), as it
  // comes.
  void Record(const std::string& file) {
    recording_ = file;
    std::ofstream(file, std::ios::trunc);
    Run("pipe-pane -O " + Quote("cat >> " + Quote(file)));
  }
  // What was copied so far.
  std::string Recorded() const {
    std::ifstream f(recording_, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Polls what the program wrote until it has asked where its cursor is (CSI 6n) more than
  // `asked` times and then written nothing for quiet_ms: a redraw after a resize is done.
  // False after ms.
  bool WaitForAnsweredQuestion(std::size_t asked, int ms = 10000, int quietMs = 150) {
    std::size_t size = 0;
    int quiet = 0;
    for (int waited = 0; waited < ms; waited += 10) {
      const std::string out = Recorded();
      quiet = out.size() == size ? quiet + 10 : 0;
      size = out.size();
      if (Questions(out) > asked && quiet >= quietMs) return true;
      ::usleep(10'000);
    }
    return false;
  }
  // How many times the program asked where its cursor is in out.
  static std::size_t Questions(const std::string& out) {
    std::size_t n = 0;
    for (std::size_t at = out.find("\x1b[6n"); at != std::string::npos;
         at = out.find("\x1b[6n", at + 1)) {
      ++n;
    }
    return n;
  }

  // Polls the screen until pred holds or ms pass.
  bool WaitFor(const std::function<bool(const std::string&)>& pred, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 20) {
      if (pred(Pane())) return true;
      ::usleep(20'000);
    }
    return pred(Pane());
  }
  bool WaitForText(const std::string& text, int ms = 10000) {
    return WaitFor([&](const std::string& pane) { return pane.find(text) != std::string::npos; },
                   ms);
  }

 private:
  static std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Run(const std::string& args) const {
    const std::string cmd = "tmux -L " + socket_ + " " + args + " 2>/dev/null";
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      std::size_t n = 0;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      ::pclose(f);
    }
    return out;
  }
  static inline int servers_ = 0;
  std::string socket_;
  std::string recording_; // the file that Record copies the program's output to
};

} // namespace vant::e2e

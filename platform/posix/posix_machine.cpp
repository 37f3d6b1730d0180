#include "platform/posix/posix_machine.h"

#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/posix/posix_disk.h"
#include "platform/posix/signals.h"
#include "platform/posix/speaker.h"
#include "platform/posix/terminal.h"

namespace vant {

namespace {

class MonotonicClock final : public TickClock {
 public:
  std::int64_t NowNs() override {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
  }
  void SleepUntilNs(std::int64_t t) override {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(t / kNsPerSecond);
    ts.tv_nsec = static_cast<long>(t % kNsPerSecond);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
  }
};

// Standard input and output as byte streams; output is gathered in 64 KiB writes.
class PosixStreams final : public StdStreams {
 public:
  explicit PosixStreams(int ttyFd) {
    // A handle is the console when it is the terminal that this session is controlled by.
    const pid_t session = ::getsid(0);
    auto isConsole = [&](int fd) {
      return ttyFd >= 0 && ::isatty(fd) != 0 && ::tcgetsid(fd) == session;
    };
    stdoutConsole_ = isConsole(1);
    stdinConsole_ = isConsole(0);
    out_.reserve(kBuffer);
  }
  ~PosixStreams() override {
    Flush();
    // Said only now, when the terminal is the user's again: what could not be written is gone.
    if (failure_ != 0) {
      const std::string text = std::string("vantorellis: standard output could not be written: ") +
                               std::strerror(failure_) + "\n";
      [[maybe_unused]] const ssize_t n = ::write(2, text.data(), text.size());
    }
  }

  bool StdoutIsConsole() override { return stdoutConsole_; }
  bool StdinIsConsole() override { return stdinConsole_; }
  void Write(const std::uint8_t* data, std::size_t size) override {
    if (broken_) return;
    if (out_.empty() && size >= kBuffer) {
      // Already a whole write: sent as it is, not copied first.
      WriteAll(data, size);
      return;
    }
    out_.append(reinterpret_cast<const char*>(data), size);
    if (out_.size() >= kBuffer) Flush();
  }
  void Flush() override {
    WriteAll(reinterpret_cast<const std::uint8_t*>(out_.data()), out_.size());
    out_.clear();
  }
  int ReadByte() override {
    if (inPos_ >= inLen_) {
      ssize_t n;
      while (true) {
        n = ::read(0, in_, sizeof in_);
        if (n >= 0 || (errno != EINTR && errno != EAGAIN)) break;
        if (const int sig = PendingStopSignal(); sig != 0) throw HostStop{sig};
        // Non-blocking standard input has nothing yet: that is no end, so wait for it. The
        // flag belongs to whoever shares the handle and stays as it is.
        if (errno == EAGAIN) WaitFor(0, POLLIN);
      }
      if (n <= 0) return -1;
      inLen_ = static_cast<std::size_t>(n);
      inPos_ = 0;
    }
    return static_cast<unsigned char>(in_[inPos_++]);
  }

 private:
  void WriteAll(const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (!broken_ && done < size) {
      const ssize_t n = ::write(1, data + done, size - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        if (PendingStopSignal() != 0) {
          // The program is asked to end: what is left is dropped, and that is no failure.
          broken_ = true;
          return;
        }
        // A non-blocking handle that is full now is waited for, not lost.
        if (errno == EAGAIN) WaitFor(1, POLLOUT);
      } else {
        // Standard output is gone or full: what cannot be written is dropped, and the check
        // goes on to its end rather than stopping half way; the end says so on standard error.
        broken_ = true;
        failure_ = n < 0 ? errno : ENOSPC;
      }
    }
  }

  static void WaitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    ::poll(&p, 1, -1);
  }

  static constexpr std::size_t kBuffer = 1 << 16;
  bool stdoutConsole_ = false;
  bool stdinConsole_ = false;
  bool broken_ = false;
  int failure_ = 0; // why standard output failed
  std::string out_;
  char in_[4096];
  std::size_t inPos_ = 0;
  std::size_t inLen_ = 0;
};

} // namespace

struct PosixMachine::Parts {
  MonotonicClock clock;
  Terminal terminal{clock};
  PosixStreams streams{terminal.Fd()};
  PosixDisk disk;
  SpeakerPorts speaker{clock, IsVirtualConsole(terminal.Fd()) ? terminal.Fd() : -1,
                       [this] { terminal.WriteRaw("\a"); }};
  Machine machine{terminal, terminal, clock,    speaker,     disk,
                  streams,  terminal, terminal, kStringSpace};
};

PosixMachine::PosixMachine() : parts_(std::make_unique<Parts>()) {}

PosixMachine::~PosixMachine() = default;

Machine& PosixMachine::Get() {
  return parts_->machine;
}

} // namespace vant

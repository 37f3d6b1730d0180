// Standard input and output of a POSIX process as the program's byte streams: output gathered
// in 64 KiB writes, input read in blocks, and a stop asked for from outside acted on while
// either waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/streams.h"

namespace vant {

class PosixStreams final : public StdStreams {
 public:
  // ttyFd: the controlling terminal (-1 without one); a handle is the console when it is that
  // terminal.
  explicit PosixStreams(int ttyFd);
  // Writes what is held. A failure of standard output is reported on standard error here, once
  // the terminal is the user's again.
  ~PosixStreams() override;
  PosixStreams(const PosixStreams&) = delete;
  PosixStreams& operator=(const PosixStreams&) = delete;

  bool StdoutIsConsole() override { return stdoutConsole_; }
  bool StdinIsConsole() override { return stdinConsole_; }
  void Write(const std::uint8_t* data, std::size_t size) override;
  void Flush() override;
  // Throws HostStop when a stop is asked for while standard input has nothing yet.
  int ReadByte() override;

 private:
  void WriteAll(const std::uint8_t* data, std::size_t size);
  static void WaitFor(int fd, short events);

  static constexpr std::size_t kBuffer = 1 << 16;
  bool stdoutConsole_ = false; // standard output is the console
  bool stdinConsole_ = false;  // standard input is the console
  bool broken_ = false;        // output is dropped from here on
  int failure_ = 0;            // why standard output failed
  std::string out_;            // output held for the next write
  char in_[4096];              // input read, in_[inPos_] to in_[inLen_ - 1] not yet taken
  std::size_t inPos_ = 0;
  std::size_t inLen_ = 0;
};

} // namespace vant

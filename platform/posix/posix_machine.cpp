/*
 * Builds the host devices together and hands out the Machine made from them, which lives only as
 * long as its PosixMachine.
 */
#include "platform/posix/posix_machine.h"

#include "platform/posix/monotonic_clock.h"
#include "platform/posix/posix_disk.h"
#include "platform/posix/posix_streams.h"
#include "platform/posix/posix_threads.h"
#include "platform/posix/speaker.h"
#include "platform/posix/terminal.h"

namespace vant {

// Members are built in this order and destroyed in reverse, so clock and terminal must precede
// what is built from them.
struct PosixMachine::Parts {
  MonotonicClock clock;
  Terminal terminal{clock};
  PosixStreams streams{terminal.Fd()};
  PosixDisk disk;
  SpeakerPorts speaker{clock, IsVirtualConsole(terminal.Fd()) ? terminal.Fd() : -1,
                       [this] { terminal.WriteRaw("\a"); }};
  PosixWorkerThreads workers;
  Machine machine{terminal, terminal, clock,    speaker, disk,
                  streams,  terminal, terminal, workers, kStringSpace};
};

PosixMachine::PosixMachine() : parts_(std::make_unique<Parts>()) {}

// Defaulted here because unique_ptr needs Parts complete to delete it.
PosixMachine::~PosixMachine() = default;

Machine& PosixMachine::Get() {
  return parts_->machine;
}

} // namespace vant

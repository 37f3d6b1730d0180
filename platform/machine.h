// The machine that the program runs on: its devices, each behind its own narrow interface.
#pragma once

#include <cstddef>

#include "platform/clock.h"
#include "platform/disk.h"
#include "platform/display.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/session.h"
#include "platform/speaker_ports.h"
#include "platform/streams.h"
#include "platform/string_limits.h"
#include "platform/worker_threads.h"

namespace vant {

struct Machine {
  Display& display;        // the text page and its presentation
  Keyboard& keyboard;      // keys and key waits
  TickClock& clock;        // the timer ticks
  Ports& ports;            // the speaker's timer channel and gate
  Disk& disk;              // file services and the critical-error vector
  StdStreams& streams;     // standard input and output
  HostEvents& host;        // stop requests from outside
  Session& session;        // taking over the console and giving it back
  WorkerThreads& workers;  // threads beside the program's own, for a large catalogue's pieces
  std::size_t stringSpace; // bytes available to strings; too little fails start-up
};

} // namespace vant

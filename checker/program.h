// The program: start-up checks, the start screen, the name prompt with its retry loop, the
// catalogue check, the end prompt and the end, run on whatever machine it is given.
#pragma once

#include "platform/machine.h"

namespace vant {

// How the run ended, for the process that hosts it.
struct RunResult {
  int exitCode = 0;   // always 0: every way the program ends gives 0
  int stopSignal = 0; // non-zero: the host asked for a stop with this signal; end as it would
};

RunResult RunProgram(Machine& machine);

} // namespace vant

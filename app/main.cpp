// Wiring only: the program runs on the real machine.
#include <signal.h>

#include "checker/program.h"
#include "platform/posix/posix_machine.h"

int main() {
  vant::RunResult result;
  {
    vant::PosixMachine machine;
    result = vant::RunProgram(machine.Get());
  }
  if (result.stopSignal != 0) {
    // Everything was put back; now end the way the signal asked.
    ::signal(result.stopSignal, SIG_DFL);
    ::raise(result.stopSignal);
  }
  return result.exitCode;
}

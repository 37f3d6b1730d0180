// Wiring only: with no arguments the interactive program runs on the real machine; with
// arguments the batch form checks the files named.
#include <signal.h>
#include <unistd.h>

#include "batch/batch_run.h"
#include "checker/program.h"
#include "platform/posix/posix_machine.h"
#include "platform/posix/posix_threads.h"
#include "platform/posix/speaker.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    vant::PosixWorkerThreads workers;
    return vant::RunBatch(argc - 1, argv + 1, STDOUT_FILENO, STDERR_FILENO, workers);
  }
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
  // A sound worker stuck in the sound system must not meet exit's teardown of that system.
  if (vant::SpeakerPorts::WorkerBusy()) ::_exit(result.exitCode);
  return result.exitCode;
}

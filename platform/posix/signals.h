// The process's signals while the program holds the terminal. The handlers only set flags and
// write one byte to a self-pipe, so that a wait on the terminal wakes; the terminal acts on the
// flags outside the handlers. Signals that dump core go to a crash handler that writes one
// prepared byte sequence to the terminal, puts the terminal's settings back and raises the
// signal again.
//
// Handled, from InstallSignalHandlers to RemoveSignalHandlers:
//   SIGINT                      Ctrl-Break (TakeBreak)
//   SIGTSTP / SIGCONT           suspend / continue (TakeSuspend, TakeContinue)
//   SIGWINCH                    the terminal's size changed (TakeResize)
//   SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
//   SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and SIGRTMIN..SIGRTMAX
//                               a stop asked for from outside (PendingStopSignal)
//   SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS
//                               the crash handler (SA_RESETHAND, on an alternate stack)
#pragma once

#include <termios.h>

#include <string_view>

namespace vant {

// The signal of a stop asked for from outside (a terminating signal that arrived), or 0. It
// stays set: a stop is never taken back.
int PendingStopSignal();
// Whether a Ctrl-Break arrived that TakeBreak has not taken yet.
bool BreakPending();
// Whether any handled signal arrived that is not taken yet, a stop included.
bool SignalsPending();

// Each of these is true once for each arrival of its signal (arrivals before the take count as
// one), and clears it.
bool TakeBreak();
bool TakeSuspend();
bool TakeContinue();
bool TakeResize();

// The read end of the self-pipe, readable after a signal arrived; -1 when there is none.
int SignalWakeFd();
// Makes the self-pipe, once for the process; without it, waits are woken by EINTR alone.
void OpenSignalWake();
// Reads the wake-ups that wait in the pipe; the flags stay as they are.
void DrainSignalWake();

// Installs the handlers above and keeps the ones found. ttyFd and settings are what the crash
// handler writes to and puts back; the bytes it writes are set with SetCrashBytes.
void InstallSignalHandlers(int ttyFd, const termios& settings);
// Puts back the handlers found at install; the crash handler no longer touches the terminal.
void RemoveSignalHandlers();
// The bytes the crash handler writes (their first 64 at most). Copied: bytes need not last.
void SetCrashBytes(std::string_view bytes);

} // namespace vant

#include "platform/posix/posix_threads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <new>
#include <system_error>

namespace vant {

namespace {

int AllowedProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

// The signals a thread raises itself by faulting: they must reach the faulting thread.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

} // namespace

PosixWorkerThreads::PosixWorkerThreads() : count_(std::min(AllowedProcessors(), kMost)) {}

PosixWorkerThreads::~PosixWorkerThreads() {
  JoinAll();
}

void PosixWorkerThreads::JoinAll() {
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

bool PosixWorkerThreads::Start(std::function<void()> body) {
  // A new thread inherits the mask of the thread that creates it, so the mask is set around the
  // creation and put back at once.
  sigset_t blocked;
  sigfillset(&blocked);
  for (const int sig : kFaultSignals) sigdelset(&blocked, sig);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
  bool started = false;
  try {
    threads_.reserve(threads_.size() + 1);
    threads_.emplace_back(std::move(body));
    started = true;
  } catch (const std::system_error&) {
    // No thread (the host has none to give): the caller goes on with those it has.
  } catch (const std::bad_alloc&) {
    // No memory for the thread's start: the same.
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

} // namespace vant

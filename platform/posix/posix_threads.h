// Worker threads on the host: as many as the processors the process may run on, up to a few, and
// started so that the host's asynchronous signals are delivered to the program's own thread
// alone, where the handlers' flags are read.
#pragma once

#include <thread>
#include <vector>

#include "platform/worker_threads.h"

namespace vant {

class PosixWorkerThreads final : public WorkerThreads {
 public:
  // The most worker threads. Many small files are bound by their opens and closes, not their
  // bytes, and are checked faster on up to this many; a large file's pieces take fewer of them
  // (PieceSettings::mostThreads), for the memory that each more would hold.
  static constexpr int kMost = 12;

  PosixWorkerThreads();
  ~PosixWorkerThreads() override;
  // How many: one per processor that sched_getaffinity allows the process, up to kMost.
  int Count() const override { return count_; }
  // A thread of its own for each body. It starts with every signal blocked but those that a fault
  // raises on the thread that causes it (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS):
  // blocked there, the kernel would end the process without the crash handler's restore of the
  // terminal.
  bool Start(std::function<void()> body) override;
  void JoinAll() override;

 private:
  int count_;
  std::vector<std::thread> threads_; // started and not yet joined
};

} // namespace vant

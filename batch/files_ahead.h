// Files checked ahead of their turn on worker threads, and their reports handed to the run's
// writer in operand order, byte for byte as a check of one file after another writes them. Only
// the files that may be read ahead are (regular files of some size, named as themselves); every
// other operand is the caller's, at its turn. What is held is bounded: a few files in flight, and
// their recorded reports in bytes, past which the workers wait. The threads are the run's, shared
// with the pieces of a large file checked at its turn.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/file_check.h"
#include "batch/recorded_report.h"
#include "platform/worker_threads.h"

namespace vant {

// How far ahead the files are read.
struct AheadSettings {
  // Files taken ahead of the one whose turn it is: enough to keep every thread busy on small
  // files, few enough that what they hold stays small.
  std::size_t window = 256;
  // The recorded problem lines held for files ahead of their turn, in bytes (at about two bytes
  // a problem line); past it, a worker waits for its file's turn.
  std::size_t heldBytes = std::size_t{4} << 20;
  // A recorded stretch of problem lines is handed on at this size.
  std::size_t chunkBytes = std::size_t{64} << 10;
};

class FilesAhead {
 public:
  // How a worker checks file `index` into report (its errors and notes too); false asks for the
  // file to be checked again at its turn (its open failed for descriptors or memory, before
  // anything of it was recorded).
  using Check = std::function<bool(std::size_t index, RecordedReport& report, FileVerdict& verdict,
                                   std::size_t worker)>;

  // ahead[i]: operand i may be read ahead. Threads are asked of workers, as many as it gives.
  FilesAhead(std::vector<bool> ahead, WorkerThreads& workers, const AheadSettings& settings,
             Check check);
  // Stops the workers and waits for them.
  ~FilesAhead();
  FilesAhead(const FilesAhead&) = delete;
  FilesAhead& operator=(const FilesAhead&) = delete;

  // The threads that were started; 0 where none could be.
  std::size_t Threads() const { return threads_; }

  // At operand index's turn (in order, each once; name as given): where it was read ahead, its
  // report told to writer as it comes, and its verdict; nothing where it is the caller's to
  // check. A report that writer cannot write stops its file, and the files ahead.
  std::optional<FileVerdict> TakeTurn(std::size_t index, ReportWriter& writer,
                                      std::string_view name);

  // The pool's threads without a file in hand, for the pieces of a large file that the caller
  // checks at its turn: while they are lent, no file is taken ahead, so the pieces never wait on a
  // file.
  WorkerThreads& Lend();
  // Done with the lent threads: the files are taken ahead again.
  void EndLend();
  // For an open at its turn that failed for descriptors or memory: no file is taken ahead, and
  // the workers' checks end (all but those waiting for room in the bound, which wait on the
  // caller), so that what they held is free for the open's second try. EndLend ends it.
  void Settle();

 private:
  // One file ahead: its own lock, so that the caller taking one file's report and a worker
  // ending another's never wait on each other.
  struct Slot {
    std::mutex mu;
    std::condition_variable ready; // the caller's wait for this file's turn
    bool waiting = false;          // the caller waits on ready
    bool done = false;             // its check is over
    bool retry = false;            // the caller is to check it at its turn
    FileVerdict verdict = FileVerdict::kFailed;
    std::deque<ProblemChunk> chunks;    // problem lines recorded and not yet told
    std::atomic<std::size_t> queued{0}; // chunks.size(), for the bound's look without the lock
    RecordedEnd end;
  };
  // The lent threads, as WorkerThreads.
  class LentThreads final : public WorkerThreads {
   public:
    explicit LentThreads(FilesAhead& pool) : pool_(pool) {}
    int Count() const override;
    bool Start(std::function<void()> body) override;
    void JoinAll() override;

   private:
    FilesAhead& pool_;
  };

  // Starts workers until there are upTo, as many as WorkerThreads gives; none once a start failed.
  void StartWorkers(std::size_t upTo);
  void Work(std::size_t worker);
  // Takes the next file a worker may check, without the pool's lock; false when there is none
  // now (no more, the window is full, the threads are lent or the run stops).
  bool TakeFile(std::size_t& index);
  void CheckFile(std::size_t index, std::size_t worker);
  // Room in the bound for a stretch of bytes of file index, waited for; false when the run stops.
  bool Reserve(std::size_t index, const Slot& slot, std::size_t bytes);
  bool Hand(std::size_t index, ProblemChunk chunk);
  // Bytes of the bound given back by the caller.
  void Release(std::size_t bytes);
  Slot& SlotOf(std::size_t index) { return slots_[index % settings_.window]; }

  std::vector<bool> ahead_;
  WorkerThreads& workers_;
  AheadSettings settings_;
  Check check_;
  std::size_t threads_ = 0;       // started (by the caller's thread only)
  bool startFailed_ = false;      // a start failed: none is asked for again
  std::size_t lastAhead_ = 0;     // one past the last operand that may be read ahead
  std::unique_ptr<Slot[]> slots_; // by operand, modulo the window

  // Taken and moved on without a lock: a worker takes a file below turn_ + window by moving next_
  // past it; a slot is free again once turn_ has passed it.
  std::atomic<std::size_t> next_{0}; // the next operand to look at for a worker
  std::atomic<std::size_t> turn_{0}; // the operand whose turn it is
  std::atomic<std::size_t> held_{0}; // bytes of chunks held
  std::atomic<bool> stop_{false};
  std::atomic<bool> lending_{false};        // threads are lent: no file is taken
  std::atomic<std::size_t> idle_{0};        // workers waiting for something to do
  std::atomic<std::size_t> checking_{0};    // workers with a file in hand
  std::atomic<std::size_t> waitingRoom_{0}; // workers waiting for room in the bound

  // The pool's lock: for the waits of the workers with nothing to do, or no room, and the lent
  // work. A worker that goes idle looks again for a file under it, and the caller wakes idle
  // workers under it, so that no wake-up is lost.
  std::mutex mu_;
  std::condition_variable work_;     // a file may be taken, lent work came, or the run stops
  std::condition_variable room_;     // held bytes went, or the turn moved on
  std::condition_variable lentDone_; // lent work ended
  std::condition_variable settled_;  // a worker's check ended, or it waits for room
  bool wakeSent_ = false;            // the idle workers were woken for the window
  std::deque<std::function<void()>> bodies_; // lent threads' work not yet taken
  std::size_t lentRunning_ = 0;              // lent threads' work taken and not yet done
  LentThreads lent_{*this};
};

} // namespace vant

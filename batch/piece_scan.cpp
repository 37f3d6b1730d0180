#include "batch/piece_scan.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace vant {

namespace {

struct Held {
  std::int64_t line; // in its piece
  int commas;
};

// One piece's check, as a thread leaves it for the reporting thread.
struct Slot {
  std::vector<Held> problems;
  ScanEnd end;
  bool dataEnded = false;
  std::atomic<bool> done{false};
};

// Keeps a piece's problem lines, up to a limit: past it the scan stops.
class HeldProblems final : public ProblemSink {
 public:
  HeldProblems(std::vector<Held>& held, std::size_t max) : held_(held), max_(max) {}
  bool Problem(std::int64_t line, int commas) override {
    if (held_.size() >= max_) return false;
    held_.push_back({line, commas});
    return true;
  }

 private:
  std::vector<Held>& held_;
  std::size_t max_;
};

struct AlignedDelete {
  void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{4096}); }
};
using Buffer = std::unique_ptr<std::uint8_t[], AlignedDelete>;

class PieceRun {
 public:
  PieceRun(int fd, const std::vector<std::uint64_t>& starts, const PieceLimits& limits)
      : fd_(fd),
        starts_(starts),
        limits_(limits),
        window_(2 * static_cast<std::size_t>(limits.threads)),
        slots_(std::make_unique<Slot[]>(window_)) {}

  // Stops the threads and waits for them, however the reporting ended.
  ~PieceRun() {
    stop_.store(true);
    // Past every piece, so that a thread waiting for room wakes and sees the stop.
    consumed_.store(starts_.size() + window_);
    consumed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  PieceRun(const PieceRun&) = delete;
  PieceRun& operator=(const PieceRun&) = delete;

  // False when no thread could be started.
  bool Start() {
    for (int k = 0; k < limits_.threads; ++k) {
      Buffer buffer(new (std::align_val_t{4096}) std::uint8_t[limits_.hostRead]);
      try {
        threads_.emplace_back([this, b = std::move(buffer)] { Work(b.get()); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return !threads_.empty();
  }

  std::size_t Pieces() const { return starts_.size(); }
  std::uint64_t Begin(std::size_t k) const { return starts_[k]; }
  std::uint64_t End(std::size_t k) const {
    return k + 1 < starts_.size() ? starts_[k + 1] : FdDisk::kToEnd;
  }

  // Piece k, once a thread has checked it.
  Slot& Await(std::size_t k) {
    Slot& s = slots_[k % window_];
    while (!s.done.load(std::memory_order_acquire)) s.done.wait(false);
    return s;
  }
  // Piece k has been reported: its slot takes a later piece.
  void Release(std::size_t k) {
    Slot& s = slots_[k % window_];
    s.problems.clear();
    s.done.store(false, std::memory_order_relaxed);
    consumed_.store(k + 1, std::memory_order_release);
    consumed_.notify_all();
  }

 private:
  void Work(std::uint8_t* buffer) {
    while (true) {
      const std::size_t k = next_.fetch_add(1);
      if (k >= starts_.size()) return;
      // Only a few pieces ahead of the report, so that what is held stays small.
      while (true) {
        const std::size_t c = consumed_.load(std::memory_order_acquire);
        if (stop_.load()) return;
        if (k < c + window_) break;
        consumed_.wait(c);
      }
      Slot& s = slots_[k % window_];
      FdDisk disk(fd_, Begin(k), End(k), buffer, limits_.hostRead);
      HeldProblems held(s.problems, limits_.maxProblems);
      try {
        s.end = ScanDisk(disk, held, 0);
      } catch (const std::bad_alloc&) {
        s.end = ScanEnd{};
        s.end.how = ScanEnd::How::kFailed;
        s.end.cause = ENOMEM;
      }
      s.dataEnded = disk.DataEndedInside();
      s.done.store(true, std::memory_order_release);
      s.done.notify_one();
    }
  }

  int fd_;
  const std::vector<std::uint64_t>& starts_;
  PieceLimits limits_;
  std::size_t window_;
  std::unique_ptr<Slot[]> slots_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};     // the next piece a thread takes
  std::atomic<std::size_t> consumed_{0}; // pieces reported
  std::atomic<bool> stop_{false};
};

} // namespace

ScanEnd ScanInPieces(int fd, const std::vector<std::uint64_t>& starts, const PieceLimits& limits,
                     ProblemSink& sink, std::uint8_t* buffer, std::size_t bufferSize) {
  PieceRun run(fd, starts, limits);
  if (!run.Start()) {
    FdDisk whole(fd, 0, FdDisk::kToEnd, buffer, bufferSize);
    return ScanDisk(whole, sink, 0);
  }
  ScanEnd total;
  for (std::size_t k = 0; k < run.Pieces(); ++k) {
    Slot& s = run.Await(k);
    ScanEnd end = s.end;
    bool dataEnded = s.dataEnded;
    if (end.how == ScanEnd::How::kStopped) {
      // More problem lines than a thread holds: checked again here, as they are reported.
      FdDisk disk(fd, run.Begin(k), run.End(k), buffer, bufferSize);
      end = ScanDisk(disk, sink, total.lines);
      dataEnded = disk.DataEndedInside();
    } else {
      for (const Held& h : s.problems) sink.Problem(total.lines + h.line, h.commas);
    }
    total.lines += end.lines;
    total.problems += end.problems;
    run.Release(k);
    if (end.how != ScanEnd::How::kDataEnd || dataEnded) {
      total.how = end.how;
      total.cause = end.cause;
      break;
    }
  }
  return total;
}

} // namespace vant

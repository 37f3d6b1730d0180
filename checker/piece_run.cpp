#include "checker/piece_run.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace vant {

namespace {

// Keeps a piece's problem lines, up to a limit: past it the scan stops.
class HeldProblems final : public ProblemSink {
 public:
  HeldProblems(std::vector<PieceResult::Problem>& held, std::size_t max) : held_(held), max_(max) {}
  bool Problem(std::int64_t line, int commas) override {
    if (held_.size() >= max_) return false;
    held_.push_back({line, commas});
    return true;
  }

 private:
  std::vector<PieceResult::Problem>& held_;
  std::size_t max_;
};

} // namespace

ReadAt PieceReads(const OpenPieceDisk& open, std::uint8_t* buffer, std::size_t bufferSize) {
  return [&open, buffer, bufferSize](std::uint64_t at, std::uint8_t* buf, std::size_t n) {
    const std::unique_ptr<PieceDisk> piece = open(at, at + n, buffer, bufferSize);
    std::size_t got = 0;
    while (piece != nullptr && got < n) {
      std::uint16_t part = 0;
      const auto want = static_cast<std::uint16_t>(std::min<std::size_t>(n - got, 0xFFFF));
      if (piece->Read(PieceDisk::kHandle, buf + got, want, part).carry || part == 0) break;
      got += part;
    }
    return got;
  };
}

PieceRun::PieceRun(std::vector<std::uint64_t> starts, const PieceLimits& limits, OpenPieceDisk open)
    : starts_(std::move(starts)),
      limits_(limits),
      open_(std::move(open)),
      window_(static_cast<std::size_t>(limits.threads) + 2),
      slots_(std::make_unique<Slot[]>(window_)) {}

PieceRun::~PieceRun() {
  stop_.store(true);
  // Past every piece, so that a thread waiting for room wakes and sees the stop.
  consumed_.store(starts_.size() + window_);
  consumed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool PieceRun::Start() {
  for (int k = 0; k < limits_.threads; ++k) {
    PageBuffer buffer = NewPageBuffer(limits_.hostRead);
    try {
      threads_.emplace_back([this, b = std::move(buffer)] { Work(b.get()); });
    } catch (const std::system_error&) {
      break;
    }
  }
  return !threads_.empty();
}

const PieceResult& PieceRun::Await(std::size_t k) {
  Slot& s = slots_[k % window_];
  while (!s.done.load(std::memory_order_acquire)) s.done.wait(false);
  return s.result;
}

void PieceRun::Release(std::size_t k) {
  Slot& s = slots_[k % window_];
  s.result.problems.clear();
  s.result.lastLine.clear();
  s.done.store(false, std::memory_order_relaxed);
  consumed_.store(k + 1, std::memory_order_release);
  consumed_.notify_all();
}

void PieceRun::Work(std::uint8_t* buffer) {
  while (true) {
    const std::size_t k = next_.fetch_add(1);
    // A last piece left to the taker would be read twice, and the taker would wait for it.
    if (k + (limits_.takerReadsLast ? 1 : 0) >= starts_.size()) return;
    // Only a few pieces ahead of the taker, so that what is held stays small.
    while (true) {
      const std::size_t c = consumed_.load(std::memory_order_acquire);
      if (stop_.load()) return;
      if (k < c + window_) break;
      consumed_.wait(c);
    }
    PieceResult& r = slots_[k % window_].result;
    r.end = ScanEnd{};
    r.dataEnded = false;
    try {
      const std::unique_ptr<PieceDisk> disk = open_(Begin(k), End(k), buffer, limits_.hostRead);
      if (disk == nullptr) {
        r.end.how = ScanEnd::How::kFailed;
        r.end.cause = EIO;
      } else {
        HeldProblems held(r.problems, limits_.maxProblems);
        r.end = ScanDisk(*disk, held, 0, limits_.keepLastLine ? &r.lastLine : nullptr);
        r.dataEnded = disk->DataEndedInside();
      }
    } catch (const std::bad_alloc&) {
      r.end = ScanEnd{};
      r.end.how = ScanEnd::How::kFailed;
      r.end.cause = ENOMEM;
    } catch (...) {
      // Nothing may leave a thread; the taker meets the failure on its own reading.
      r.end = ScanEnd{};
      r.end.how = ScanEnd::How::kFailed;
      r.end.cause = EIO;
    }
    Slot& s = slots_[k % window_];
    s.done.store(true, std::memory_order_release);
    s.done.notify_one();
  }
}

} // namespace vant

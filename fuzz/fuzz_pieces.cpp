// A catalogue read in pieces on several threads against the same catalogue read from the start:
// the counted scan must get every line's count, the last line and the failure alike, with pieces
// of every size cut at every place, parts of every size, and unseen stretches listed or taken
// whole; and every piece that must be taken is taken. The first bytes choose the pieces, the
// rest is the file, held in memory so that a run costs no file system calls.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/meant_bytes.h"
#include "platform/sim/sim_machine.h"
#include "tests/memory_ranges.h"
#include "tests/pieced_scan.h"

namespace {

// Worker threads started once for every run: starting threads anew would cost more than a run.
class PooledWorkers final : public vant::WorkerThreads {
 public:
  explicit PooledWorkers(int threads) {
    for (int k = 0; k < threads; ++k) pool_.emplace_back([this] { Loop(); });
  }
  ~PooledWorkers() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      quit_ = true;
    }
    work_.notify_all();
    for (std::thread& t : pool_) t.join();
  }
  int Count() const override { return count; }
  bool Start(std::function<void()> body) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      queue_.push_back(std::move(body));
      ++unfinished_;
    }
    work_.notify_one();
    return true;
  }
  void JoinAll() override {
    std::unique_lock<std::mutex> lock(mu_);
    done_.wait(lock, [this] { return unfinished_ == 0; });
  }

  int count = 2; // what Count answers this run

 private:
  void Loop() {
    while (true) {
      std::function<void()> body;
      {
        std::unique_lock<std::mutex> lock(mu_);
        work_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (queue_.empty()) return;
        body = std::move(queue_.front());
        queue_.pop_front();
      }
      body();
      std::lock_guard<std::mutex> lock(mu_);
      if (--unfinished_ == 0) done_.notify_all();
    }
  }
  std::mutex mu_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<std::function<void()>> queue_;
  int unfinished_ = 0;
  bool quit_ = false;
  std::vector<std::thread> pool_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static PooledWorkers workers(4);
  static vant::sim::SimWorkerThreads none;
  none.count = 0;
  if (size < 5) return 0;
  vant::PieceSettings pieces;
  pieces.minFileSize = 0;
  // At most about 4 pieces and 16 parts a run, however long the input: each costs a check of its
  // own and hand-overs between threads, and the places to cut and to end a part still fall
  // anywhere over many runs.
  pieces.pieceSize = std::max<std::uint64_t>(1 + data[1] % 128, size / 4);
  pieces.look = 1 + data[2] % 64;
  pieces.heldBytes = std::max<std::size_t>(1 + data[3] % 48, size / 16);
  pieces.partsAhead = 1 + data[4] % 4;
  pieces.piecesAhead = data[4] / 16;
  pieces.hostRead = std::size_t{512} << (data[3] / 128);
  workers.count = 2 + data[0] % 3;
  const int max = 1 + data[0] / 16;
  const auto stretches = static_cast<vant::Stretches>(data[4] / 4 % 3);
  const std::string bytes = vant::MeantBytes(data + 5, size - 5);
  vant::MemoryFile file(bytes);
  // The main readings' buffers, kept from run to run (each reading is done with its own before
  // the next begins).
  static std::uint8_t buffers[2][1024];
  vant::RangeSource wholeSource(file, 0, vant::FileRanges::kToEnd, buffers[0], pieces.hostRead);
  const vant::PiecedScan whole = vant::ReadPieced(wholeSource, none, pieces, max);
  vant::RangeSource pieceSource(file, 0, vant::FileRanges::kToEnd, buffers[1], pieces.hostRead);
  const vant::PiecedScan read = vant::ReadPieced(pieceSource, workers, pieces, max, stretches);
  if (!vant::DiffersFromWhole(whole, read).empty()) std::abort();
  // Every piece before the first that holds a Ctrl-Z is taken: the pieces were really read.
  if (read.piecesTaken != vant::PiecesToTake(bytes, vant::Plan(bytes, pieces))) std::abort();
  return 0;
}

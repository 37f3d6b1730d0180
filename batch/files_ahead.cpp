#include "batch/files_ahead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace vant {

FilesAhead::FilesAhead(std::vector<bool> ahead, WorkerThreads& workers,
                       const AheadSettings& settings, Check check)
    : ahead_(std::move(ahead)),
      workers_(workers),
      settings_(settings),
      check_(std::move(check)),
      slots_(std::make_unique<Slot[]>(settings.window)) {
  // No more are started than there are files to take ahead, so that a check of two files does
  // not pay for the start of every thread; the pieces of a large file get the rest.
  const auto wanted = static_cast<std::size_t>(std::count(ahead_.begin(), ahead_.end(), true));
  for (std::size_t k = ahead_.size(); k > 0 && lastAhead_ == 0; --k) {
    if (ahead_[k - 1]) lastAhead_ = k;
  }
  StartWorkers(wanted);
  // Without a thread, every file is the caller's.
  if (threads_ == 0) ahead_.assign(ahead_.size(), false);
}

void FilesAhead::StartWorkers(std::size_t upTo) {
  // Below two, none are asked for (WorkerThreads): the files are read one after another.
  const int count = workers_.Count();
  if (count < 2 || startFailed_) return;
  while (threads_ < upTo && threads_ < static_cast<std::size_t>(count)) {
    const std::size_t worker = threads_;
    if (!workers_.Start([this, worker] { Work(worker); })) {
      startFailed_ = true;
      return;
    }
    ++threads_;
  }
}

FilesAhead::~FilesAhead() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  work_.notify_all();
  room_.notify_all();
  lentDone_.notify_all();
  settled_.notify_all();
  if (threads_ > 0) workers_.JoinAll();
}

bool FilesAhead::TakeFile(std::size_t& index) {
  if (lending_ || stop_) return false;
  std::size_t at = next_.load();
  while (true) {
    std::size_t file = at;
    while (file < ahead_.size() && !ahead_[file]) ++file;
    if (file >= ahead_.size() || file >= turn_.load() + settings_.window) return false;
    if (next_.compare_exchange_weak(at, file + 1)) {
      ++checking_;
      index = file;
      return true;
    }
  }
}

void FilesAhead::Work(std::size_t worker) {
  while (true) {
    std::size_t index = 0;
    if (TakeFile(index)) {
      CheckFile(index, worker);
      continue;
    }
    std::unique_lock<std::mutex> lock(mu_);
    // Work lent to the pieces of a large file comes first: the caller waits on it.
    if (!bodies_.empty()) {
      std::function<void()> body = std::move(bodies_.front());
      bodies_.pop_front();
      ++lentRunning_;
      lock.unlock();
      body();
      lock.lock();
      --lentRunning_;
      if (lentRunning_ == 0 && bodies_.empty()) lentDone_.notify_all();
      continue;
    }
    if (stop_) return;
    ++idle_;
    wakeSent_ = false;
    // A look again, now that the caller sees this worker idle: a turn that moved on before
    // it did not wake it.
    if (!TakeFile(index)) {
      work_.wait(lock);
      --idle_;
      continue;
    }
    --idle_;
    lock.unlock();
    CheckFile(index, worker);
  }
}

void FilesAhead::CheckFile(std::size_t index, std::size_t worker) {
  Slot& slot = SlotOf(index);
  RecordedReport report(settings_.chunkBytes, [this, index](ProblemChunk chunk) {
    return Hand(index, std::move(chunk));
  });
  FileVerdict verdict = FileVerdict::kFailed;
  bool checked = false;
  bool noMemory = false;
  try {
    checked = check_(index, report, verdict, worker);
    if (checked) report.Flush();
  } catch (const std::bad_alloc&) {
    noMemory = true;
  }
  std::lock_guard<std::mutex> lock(slot.mu);
  if (noMemory) {
    // Before anything was told, the caller checks it again at its turn; after, the lines told
    // stand and the file ends with the error, as a failed read ends one.
    checked = report.HandedAny();
    if (checked) {
      slot.end = RecordedEnd{};
      slot.end.outcome.how = FileOutcome::How::kError;
      slot.end.outcome.error = ENOMEM;
      slot.end.outcome.reason = std::strerror(ENOMEM);
      verdict = FileVerdict::kFailed;
    }
  } else if (checked) {
    slot.end = std::move(report.End());
  }
  slot.retry = !checked;
  slot.verdict = verdict;
  slot.done = true;
  if (slot.waiting) slot.ready.notify_one();
  --checking_;
  if (lending_) {
    std::lock_guard<std::mutex> pool(mu_);
    settled_.notify_all();
  }
}

bool FilesAhead::Reserve(std::size_t index, const Slot& slot, std::size_t bytes) {
  std::size_t held = held_.load();
  while (held + bytes <= settings_.heldBytes) {
    if (held_.compare_exchange_weak(held, held + bytes)) return true;
  }
  // Past the bound. The file whose turn it is may always hand on one stretch once what it handed
  // before has been told, so that its report goes on whatever the files ahead hold: the bound
  // is passed by at most a stretch a thread.
  std::unique_lock<std::mutex> lock(mu_);
  ++waitingRoom_;
  settled_.notify_all();
  room_.wait(lock, [&] {
    return stop_ || held_.load() + bytes <= settings_.heldBytes ||
           (index == turn_.load() && slot.queued.load() == 0);
  });
  --waitingRoom_;
  if (stop_) return false;
  held_ += bytes;
  return true;
}

bool FilesAhead::Hand(std::size_t index, ProblemChunk chunk) {
  Slot& slot = SlotOf(index);
  if (!Reserve(index, slot, chunk.Bytes())) return false;
  std::lock_guard<std::mutex> lock(slot.mu);
  slot.chunks.push_back(std::move(chunk));
  ++slot.queued;
  if (slot.waiting) slot.ready.notify_one();
  return true;
}

void FilesAhead::Release(std::size_t bytes) {
  held_ -= bytes;
  if (waitingRoom_ > 0) {
    std::lock_guard<std::mutex> lock(mu_);
    room_.notify_all();
  }
}

std::optional<FileVerdict> FilesAhead::TakeTurn(std::size_t index, ReportWriter& writer,
                                                std::string_view name) {
  turn_ = index;
  if (idle_ > 0 || waitingRoom_ > 0) {
    std::lock_guard<std::mutex> lock(mu_);
    // Files may be taken again once half the window is free, and the idle workers are woken
    // once for it: a wake-up for each file would cost more than its check.
    if (idle_ > 0 && !wakeSent_ && next_ < lastAhead_ &&
        next_ + settings_.window / 2 <= index + settings_.window) {
      wakeSent_ = true;
      work_.notify_all();
    }
    // A file ahead that waits for room may be this one.
    if (waitingRoom_ > 0) room_.notify_all();
  }
  if (index >= ahead_.size() || !ahead_[index]) return std::nullopt;
  Slot& slot = SlotOf(index);
  bool begun = false;
  bool written = true;
  // A writer with no memory for what it tells: the rest of the file is not told, but its
  // check is waited for and its slot freed all the same (a slot left as it was would be taken
  // for the file a window on), and the want of memory is then the caller's, as at a file's
  // turn.
  std::exception_ptr noMemory;
  const auto tell = [&](const auto& what) {
    if (!written) return;
    try {
      if (!begun) writer.BeginFile(name);
      begun = true;
      if (!what()) {
        written = false;
        if (!stop_) {
          // The report cannot be written: the run ends, and this file's reading stops now.
          {
            std::lock_guard<std::mutex> pool(mu_);
            stop_ = true;
          }
          work_.notify_all();
          room_.notify_all();
        }
      }
    } catch (const std::bad_alloc&) {
      written = false;
      noMemory = std::current_exception();
    }
  };
  std::unique_lock<std::mutex> lock(slot.mu);
  while (true) {
    if (!slot.chunks.empty()) {
      ProblemChunk chunk = std::move(slot.chunks.front());
      slot.chunks.pop_front();
      --slot.queued;
      lock.unlock();
      Release(chunk.Bytes());
      tell([&] { return ReplayProblems(chunk, writer); });
      lock.lock();
      continue;
    }
    if (slot.done) break;
    slot.waiting = true;
    slot.ready.wait(lock);
    slot.waiting = false;
  }
  std::optional<FileVerdict> verdict;
  if (!slot.retry) {
    verdict = written ? slot.verdict : FileVerdict::kFailed;
    RecordedEnd end = std::move(slot.end);
    lock.unlock();
    tell([&] {
      ReplayEnd(end, writer);
      return true;
    });
    lock.lock();
  }
  // Free for the file a window further on, which no worker takes before the turn moves past
  // this one.
  slot.done = false;
  slot.retry = false;
  slot.verdict = FileVerdict::kFailed;
  slot.end = RecordedEnd{};
  lock.unlock();
  if (noMemory) std::rethrow_exception(noMemory);
  return verdict;
}

WorkerThreads& FilesAhead::Lend() {
  lending_ = true;
  if (threads_ > 0) StartWorkers(static_cast<std::size_t>(workers_.Count()));
  return lent_;
}

void FilesAhead::Settle() {
  lending_ = true;
  std::unique_lock<std::mutex> lock(mu_);
  settled_.wait(lock, [&] { return checking_.load() <= waitingRoom_.load(); });
}

void FilesAhead::EndLend() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    lending_ = false;
  }
  work_.notify_all();
}

int FilesAhead::LentThreads::Count() const {
  // Those with a file in hand are not lent; those just started are, though not yet idle.
  return static_cast<int>(pool_.threads_ - std::min(pool_.threads_, pool_.checking_.load()));
}

bool FilesAhead::LentThreads::Start(std::function<void()> body) {
  {
    std::lock_guard<std::mutex> lock(pool_.mu_);
    if (pool_.stop_) return false;
    pool_.bodies_.push_back(std::move(body));
  }
  pool_.work_.notify_one();
  return true;
}

void FilesAhead::LentThreads::JoinAll() {
  std::unique_lock<std::mutex> lock(pool_.mu_);
  pool_.lentDone_.wait(lock, [&] { return pool_.bodies_.empty() && pool_.lentRunning_ == 0; });
}

} // namespace vant

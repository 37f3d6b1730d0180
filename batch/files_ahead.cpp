#include "batch/files_ahead.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace vant {

FilesAhead::FilesAhead(std::vector<bool> ahead, WorkerThreads& workers,
                       const AheadSettings& settings, Check check)
    : ahead_(std::move(ahead)),
      workers_(workers),
      settings_(settings),
      check_(std::move(check)),
      slots_(settings.window) {
  // Below two, none are asked for (WorkerThreads): the files are read one after another.
  const int count = workers.Count();
  if (count >= 2) {
    for (int k = 0; k < count; ++k) {
      const std::size_t worker = threads_;
      if (!workers.Start([this, worker] { Work(worker); })) break;
      ++threads_;
    }
  }
  // Without a thread, every file is the caller's.
  if (threads_ == 0) ahead_.assign(ahead_.size(), false);
}

FilesAhead::~FilesAhead() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  work_.notify_all();
  room_.notify_all();
  turnReady_.notify_all();
  lentDone_.notify_all();
  if (threads_ > 0) workers_.JoinAll();
}

bool FilesAhead::NextFile(std::unique_lock<std::mutex>&, std::size_t& index) {
  while (next_ < ahead_.size() && !ahead_[next_]) ++next_;
  if (next_ >= ahead_.size() || next_ >= turn_ + settings_.window) return false;
  index = next_++;
  return true;
}

void FilesAhead::Work(std::size_t worker) {
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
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
    std::size_t index = 0;
    if (lending_ || !NextFile(lock, index)) {
      ++idle_;
      work_.wait(lock);
      --idle_;
      continue;
    }
    Slot& slot = slots_[index % settings_.window];
    slot.taken = true;
    lock.unlock();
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
    lock.lock();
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
    if (index == turn_) turnReady_.notify_one();
  }
}

bool FilesAhead::Hand(std::size_t index, ProblemChunk chunk) {
  std::unique_lock<std::mutex> lock(mu_);
  Slot& slot = slots_[index % settings_.window];
  const std::size_t bytes = chunk.Bytes();
  // Within the bound; and the file whose turn it is may always hand on one stretch once what it
  // handed before has been told, so that its report goes on whatever the files ahead hold.
  ++waitingRoom_;
  room_.wait(lock, [&] {
    return stop_ || held_ + bytes <= settings_.heldBytes || (index == turn_ && slot.chunks.empty());
  });
  --waitingRoom_;
  if (stop_) return false;
  held_ += bytes;
  slot.chunks.push_back(std::move(chunk));
  if (index == turn_) turnReady_.notify_one();
  return true;
}

std::optional<FileVerdict> FilesAhead::TakeTurn(std::size_t index, ReportWriter& writer,
                                                std::string_view name) {
  std::unique_lock<std::mutex> lock(mu_);
  turn_ = index;
  // Files may be taken again once half the window is free: waking a worker for each file
  // would cost more than its check.
  if (idle_ > 0 && next_ + settings_.window / 2 <= turn_ + settings_.window) work_.notify_all();
  // A file ahead that waits for room may be this one.
  if (waitingRoom_ > 0) room_.notify_all();
  if (index >= ahead_.size() || !ahead_[index]) return std::nullopt;
  Slot& slot = slots_[index % settings_.window];
  bool begun = false;
  bool written = true;
  while (true) {
    turnReady_.wait(lock, [&] { return slot.done || !slot.chunks.empty(); });
    if (!slot.chunks.empty()) {
      ProblemChunk chunk = std::move(slot.chunks.front());
      slot.chunks.pop_front();
      held_ -= chunk.Bytes();
      if (waitingRoom_ > 0) room_.notify_all();
      lock.unlock();
      if (!begun) writer.BeginFile(name);
      begun = true;
      if (written) written = ReplayProblems(chunk, writer);
      lock.lock();
      if (!written) {
        // The report cannot be written: the run ends, and this file's reading stops now.
        stop_ = true;
        work_.notify_all();
        room_.notify_all();
      }
      continue;
    }
    break;
  }
  std::optional<FileVerdict> verdict;
  if (!slot.retry) {
    verdict = written ? slot.verdict : FileVerdict::kFailed;
    RecordedEnd end = std::move(slot.end);
    lock.unlock();
    if (!begun) writer.BeginFile(name);
    if (written) ReplayEnd(end, writer);
    lock.lock();
  }
  slot = Slot{};
  return verdict;
}

WorkerThreads& FilesAhead::Lend() {
  std::lock_guard<std::mutex> lock(mu_);
  lending_ = true;
  return lent_;
}

void FilesAhead::EndLend() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    lending_ = false;
  }
  work_.notify_all();
}

int FilesAhead::LentThreads::Count() const {
  std::lock_guard<std::mutex> lock(pool_.mu_);
  return static_cast<int>(pool_.idle_);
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

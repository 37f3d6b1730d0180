/*
 * Turns the results of pieces checked on several threads into runs of lines, given to one caller
 * in file order. Start cuts the file and sets the threads going; Next then waits for one piece at
 * a time and spreads it over as many calls as its problem lines need. At a piece it can't take it
 * returns an empty run and fills resume.
 */
#include "checker/piece_feed.h"

#include <algorithm>
#include <climits>

namespace vant {

std::unique_ptr<PieceFeed> PieceFeed::Start(Disk& disk, std::uint16_t handle,
                                            const PieceSettings& settings) {
  if (settings.threads < 2) return nullptr;
  std::optional<Disk::Pieceable> file = disk.PieceableFile(handle);
  if (!file || file->size < settings.minFileSize || !file->open) return nullptr;
  const int threads = std::min(settings.threads, file->threads);
  if (threads < 2) return nullptr;
  constexpr std::size_t kPlanRead = 1 << 16;
  const PageBuffer planBuffer = NewPageBuffer(kPlanRead);
  std::vector<std::uint64_t> starts =
      PlanPieces(file->size, settings.pieceSize, std::min(settings.look, kPlanRead),
                 PieceReads(file->open, planBuffer.get(), kPlanRead));
  // A single piece would also be the last, which the scan reads itself, leaving the threads
  // nothing to do.
  if (starts.size() < 2) return nullptr;
  const PieceLimits limits{threads, settings.maxProblems, 1 << 18, true, true};
  auto run = std::make_unique<PieceRun>(std::move(starts), limits, file->open);
  if (!run->Start()) return nullptr;
  return std::make_unique<PieceFeed>(std::move(run));
}

FileTable::LineRun PieceFeed::Next(FileTable::LineCount* unusual, int max, Resume& resume) {
  while (true) {
    if (current_ == nullptr) {
      // The last piece is read by the scan itself, and so is any piece not taken as it was found.
      const PieceResult* r = piece_ + 1 < run_->Pieces() ? &run_->Await(piece_) : nullptr;
      if (r == nullptr || r->end.how != ScanEnd::How::kDataEnd || r->dataEnded) {
        resume.offset = run_->Begin(piece_);
        resume.afterLines = tookAny_;
        resume.lastLine = lastLine_;
        return FileTable::LineRun{};
      }
      current_ = r;
      listed_ = 0;
      handed_ = 0;
    }
    const std::vector<PieceResult::Problem>& problems = current_->problems;
    const std::int64_t lines = current_->end.lines;
    if (listed_ == problems.size() && handed_ == lines) {
      // Copied before Release, which clears the result and lets a thread reuse its slot.
      lastLine_ = current_->lastLine;
      tookAny_ = true;
      current_ = nullptr;
      run_->Release(piece_++);
      continue;
    }
    // As many problem lines as fit, and the lines up to the last of them, or to the piece's end
    // once none are left.
    std::size_t take = std::min(problems.size() - listed_, static_cast<std::size_t>(max));
    std::int64_t upTo =
        listed_ + take < problems.size() ? problems[listed_ + take - 1].line + 1 : lines;
    // A run's count is an int; problems past the cut wait for the next call.
    upTo = std::min<std::int64_t>(upTo, handed_ + INT_MAX);
    while (take > 0 && problems[listed_ + take - 1].line >= upTo) --take;
    for (std::size_t k = 0; k < take; ++k) {
      const PieceResult::Problem& p = problems[listed_ + k];
      unusual[k] = FileTable::LineCount{static_cast<int>(p.line - handed_), p.commas};
    }
    const FileTable::LineRun out{static_cast<int>(upTo - handed_), static_cast<int>(take)};
    listed_ += take;
    handed_ = upTo;
    return out;
  }
}

} // namespace vant

#include "checker/reading/piece_reader.h"

#include <algorithm>
#include <new>

#include "checker/reading/piece_check.h"
#include "checker/reading/piece_plan.h"
#include "platform/range_source.h"

namespace vant {

namespace {

// A page-aligned buffer for host reads: the kernel's copy into one that starts part way into a
// page was measured a fifth slower.
void DeletePage(std::uint8_t* p) {
  ::operator delete[](p, std::align_val_t{4096});
}
using PageBuffer = std::unique_ptr<std::uint8_t[], void (*)(std::uint8_t*)>;
PageBuffer NewPageBuffer(std::size_t size) {
  return PageBuffer(new (std::align_val_t{4096}) std::uint8_t[size], DeletePage);
}

// The places to cut are read as the pieces will be read: front to back from each, with host
// reads that land where a reading from the start puts them.
ReadAt ReadsOf(const FileRanges& file, std::uint8_t* buffer, std::size_t bufferSize) {
  return [&file, buffer, bufferSize](std::uint64_t at, std::uint8_t* buf, std::size_t n) {
    RangeSource source(file, at, at + n, buffer, bufferSize);
    std::size_t got = 0;
    while (got < n) {
      std::uint16_t part = 0;
      const auto want = static_cast<std::uint16_t>(std::min<std::size_t>(n - got, 0xFFFF));
      if (source.Read(buf + got, want, part).carry || part == 0) break;
      got += part;
    }
    return got;
  };
}

} // namespace

std::unique_ptr<PieceReader> PieceReader::Start(const FileRanges* file, WorkerThreads& workers,
                                                const PieceSettings& settings) {
  if (file == nullptr || file->Size() < settings.minFileSize || workers.Count() < 2) {
    return nullptr;
  }
  try {
    // The plan reads only a few KiB at each place, so its buffer is small.
    constexpr std::size_t kPlanRead = std::size_t{1} << 16;
    const PageBuffer planBuffer = NewPageBuffer(kPlanRead);
    std::vector<std::uint64_t> starts =
        PlanPieces(file->Size(), settings.pieceSize, std::min(settings.look, kPlanRead),
                   ReadsOf(*file, planBuffer.get(), kPlanRead));
    if (starts.size() < 2) return nullptr;
    const std::size_t threads = std::min(
        {static_cast<std::size_t>(workers.Count()), settings.mostThreads, starts.size() - 1});
    auto reader =
        std::make_unique<PieceReader>(*file, std::move(starts), settings, threads, workers);
    for (std::size_t k = 0; k < threads; ++k) {
      reader->buffers_.push_back(NewPageBuffer(settings.hostRead));
      std::uint8_t* const buffer = reader->buffers_.back().get();
      if (!workers.Start([r = reader.get(), buffer] { r->Work(buffer); })) break;
      ++reader->threads_;
    }
    if (reader->threads_ == 0) return nullptr;
    return reader;
  } catch (const std::bad_alloc&) {
    // Without the memory for the pieces, the file is read as it always was.
    return nullptr;
  }
}

PieceReader::PieceReader(const FileRanges& file, std::vector<std::uint64_t> starts,
                         const PieceSettings& settings, std::size_t threads, WorkerThreads& workers)
    : file_(file),
      starts_(std::move(starts)),
      settings_(settings),
      window_(threads + settings.piecesAhead),
      slots_(window_),
      workers_(workers) {
  settings_.partsAhead = std::clamp<std::size_t>(settings_.partsAhead, 1, kMostParts);
}

PieceReader::~PieceReader() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_.store(true);
  }
  for (Slot& slot : slots_) slot.room.notify_all();
  if (threads_ > 0) workers_.JoinAll();
}

void PieceReader::Work(std::uint8_t* buffer) {
  while (true) {
    std::size_t k = 0;
    {
      std::unique_lock<std::mutex> lock(mu_);
      k = next_++;
      if (k >= Pieces()) return;
      // Only a few pieces ahead of the consumer, so that what is held stays small.
      slots_[k % window_].room.wait(lock, [&] { return stop_.load() || k < ended_ + window_; });
      if (stop_.load()) return;
    }
    std::unique_ptr<PieceCheck> check;
    bool final = false;
    while (!final) {
      PiecePart part;
      try {
        if (check == nullptr) {
          check = std::make_unique<PieceCheck>(file_, starts_[k], starts_[k + 1], buffer,
                                               settings_.hostRead, settings_.countLoneLfs);
        }
        part = check->Next(settings_.heldBytes, stop_);
      } catch (const std::bad_alloc&) {
        // No memory for the check: a final part that is not clean sends the consumer to read
        // the piece itself.
        part = PiecePart{};
        part.final = true;
      }
      final = part.final;
      if (!Publish(k, std::move(part))) return;
    }
  }
}

bool PieceReader::Publish(std::size_t k, PiecePart part) {
  std::unique_lock<std::mutex> lock(mu_);
  Slot& slot = slots_[k % window_];
  slot.room.wait(lock, [&] { return stop_.load() || slot.count < settings_.partsAhead; });
  if (stop_.load()) return false;
  slot.parts[(slot.first + slot.count) % kMostParts] = std::move(part);
  ++slot.count;
  partMade_.notify_all();
  return true;
}

const PiecePart& PieceReader::NextPart(std::size_t k) {
  std::unique_lock<std::mutex> lock(mu_);
  Slot& slot = slots_[k % window_];
  if (slot.held) {
    slot.parts[slot.first] = PiecePart{};
    slot.first = (slot.first + 1) % kMostParts;
    --slot.count;
    slot.held = false;
    // The slot's wait is shared by the thread of piece k (for room for a part) and the one that
    // took the piece a window on (for the slot): one woken alone might be the wrong one.
    slot.room.notify_all();
  }
  partMade_.wait(lock, [&] { return slot.count > 0; });
  slot.held = true;
  return slot.parts[slot.first];
}

void PieceReader::EndPiece(std::size_t k) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    Slot& slot = slots_[k % window_];
    for (PiecePart& part : slot.parts) part = PiecePart{};
    slot.first = 0;
    slot.count = 0;
    slot.held = false;
    ended_ = k + 1;
    // The piece a window on may start now: its thread waits on this slot.
    slot.room.notify_all();
  }
}

} // namespace vant

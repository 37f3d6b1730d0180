// A large catalogue checked in pieces on worker threads, a few pieces ahead of the one consumer
// that takes their parts in order. The pieces run from the start of the file to its last place
// to cut; what follows that place (the tail) is the consumer's to read.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "checker/reading/piece_part.h"
#include "platform/file_ranges.h"
#include "platform/worker_threads.h"

namespace vant {

// When and how a large catalogue is read in pieces.
struct PieceSettings {
  // Smaller files are read on one thread: starting threads and planning cuts would cost more
  // than they save.
  std::uint64_t minFileSize = std::uint64_t{16} << 20;
  // About this much a piece: enough that a thread's start and its look for a cut are a small
  // share of its work, few enough bytes that the threads finish close together.
  std::uint64_t pieceSize = std::uint64_t{2} << 20;
  // How far past each multiple of pieceSize a place to cut is looked for (a few KiB first).
  std::size_t look = std::size_t{32} << 10;
  // The problem list a part holds before it is handed on: with two-byte entries, a part of
  // every-line-a-problem lines of 26 bytes holds a whole piece.
  std::size_t heldBytes = std::size_t{256} << 10;
  // Parts of one piece made ahead of the consumer before its thread waits.
  std::size_t partsAhead = 2;
  // Pieces checked ahead of the consumer, beyond one per thread.
  std::size_t piecesAhead = 2;
  // The most threads that check pieces, whatever the workers offer: each more holds a buffer and
  // parts of its own, and past 8 they add little speed (a few per cent on 1 GiB at 12) for much
  // memory (the peak of a report of every-line-a-problem lines nears 16 MB at 12).
  std::size_t mostThreads = 8;
  // The size of each thread's host reads: that of the POSIX disk's, so the reads of a piece
  // land where a reading from the start puts them.
  std::size_t hostRead = std::size_t{256} << 10;
  // The pieces count the LFs they keep as text (CountedScan::CountLoneLfs), for a consumer that
  // shows the count.
  bool countLoneLfs = false;
};

class PieceReader {
 public:
  // The check of file in pieces, started on up to workers.Count() threads (settings.mostThreads
  // at most); null where the file is smaller than settings.minFileSize, fewer than two threads
  // may work, no place to cut is found, no thread starts or there is no memory for the pieces.
  // file: null where the file offers no ranges; it must outlive the reader.
  static std::unique_ptr<PieceReader> Start(const FileRanges* file, WorkerThreads& workers,
                                            const PieceSettings& settings);
  // Stops the threads and waits for them, whatever the consumer took.
  ~PieceReader();
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  // The pieces, and where each begins; Begin(Pieces()) is where the tail begins.
  std::size_t Pieces() const { return starts_.size() - 1; }
  std::uint64_t Begin(std::size_t k) const { return starts_[k]; }
  // The threads that check pieces.
  std::size_t Threads() const { return threads_; }

  // Piece k's next part, once its thread has made it; the part before it is let go. Pieces are
  // taken in order, and the parts of each in order, up to its final part.
  const PiecePart& NextPart(std::size_t k);
  // Done with piece k: its place goes to a later piece.
  void EndPiece(std::size_t k);

  // threads: how many will check pieces, for the number of pieces in flight.
  PieceReader(const FileRanges& file, std::vector<std::uint64_t> starts,
              const PieceSettings& settings, std::size_t threads, WorkerThreads& workers);

 private:
  // The most parts of one piece held at once: partsAhead is at most this. Held in place, so that
  // handing a part on allocates nothing.
  static constexpr std::size_t kMostParts = 4;
  struct Slot {
    std::array<PiecePart, kMostParts> parts{}; // a ring of the parts made and not let go
    std::size_t first = 0;                     // where the oldest of them is
    std::size_t count = 0;                     // how many there are
    bool held = false;                         // the consumer holds the oldest
    // Room for this slot's thread: a part of its piece let go, or the piece a window before it
    // ended, or stop asked. Each slot has its own, so that the consumer wakes only the thread it
    // made room for, not every thread that waits.
    std::condition_variable room;
  };
  void Work(std::uint8_t* buffer);
  // Hands piece k's part to the consumer once there is room; false when a stop was asked.
  bool Publish(std::size_t k, PiecePart part);

  const FileRanges& file_;
  std::vector<std::uint64_t> starts_; // where the pieces begin, then where the tail begins
  PieceSettings settings_;
  std::size_t window_; // pieces in flight at most
  std::vector<Slot> slots_;
  std::mutex mu_;
  std::condition_variable partMade_; // a thread added a part
  std::size_t next_ = 0;             // the next piece a thread takes (under mu_)
  std::size_t ended_ = 0;            // pieces the consumer is done with (under mu_)
  std::atomic<bool> stop_{false};
  std::vector<std::unique_ptr<std::uint8_t[], void (*)(std::uint8_t*)>> buffers_; // threads' reads
  WorkerThreads& workers_;  // where the threads run
  std::size_t threads_ = 0; // started
};

} // namespace vant

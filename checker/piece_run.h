// Pieces of a large catalogue checked on several threads at once, a few pieces ahead of the one
// thread that takes their results in order. What a piece's check found is held until then: its
// problem lines (up to a limit), its count of lines, how it ended.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "checker/disk_scan.h"
#include "checker/piece_plan.h"
#include "platform/disk.h"

namespace vant {

// When and how a large catalogue is checked in pieces.
struct PieceSettings {
  int threads = 0;                       // below 2, every file is checked in one piece
  std::uint64_t minFileSize = 16u << 20; // smaller files are checked in one piece
  std::uint64_t pieceSize = 8u << 20;
  std::size_t look = 64u << 10; // how far after each multiple of pieceSize a cut is looked for
  std::size_t maxProblems = 1u << 16; // problem lines a thread holds for one piece
};

struct PieceLimits {
  int threads = 1;                // threads that check pieces; the taker's only takes
  std::size_t maxProblems = 0;    // problem lines a piece holds; more stop its check (kStopped)
  std::size_t hostRead = 1 << 18; // the size of each thread's host reads
  bool keepLastLine = false;      // whether a piece keeps its last line's text
  bool takerReadsLast = false;    // the last piece is left to the taker, who reads it itself
};

// What the check of one piece found.
struct PieceResult {
  struct Problem {
    std::int64_t line; // from the piece's first line, 0
    int commas;
  };
  std::vector<Problem> problems;
  ScanEnd end;            // lines and problem lines, and how the check ended
  bool dataEnded = false; // the data ended inside the piece
  std::string lastLine;   // with keepLastLine, when the check ended with the data
};

// Opens the disk of the piece [begin, end) (Disk::kToEnd for the last), its host reads landing in
// buffer; null when it cannot.
using OpenPieceDisk = decltype(Disk::Pieceable::open);

// A page-aligned buffer for host reads.
struct PageDelete {
  void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{4096}); }
};
using PageBuffer = std::unique_ptr<std::uint8_t[], PageDelete>;
inline PageBuffer NewPageBuffer(std::size_t size) {
  return PageBuffer(new (std::align_val_t{4096}) std::uint8_t[size]);
}

// Reads for PlanPieces through the disks of pieces, so that the places to cut are read as the
// pieces are; their host reads land in buffer (bufferSize bytes, page-aligned, at least the
// look). open must outlive the reads.
ReadAt PieceReads(const OpenPieceDisk& open, std::uint8_t* buffer, std::size_t bufferSize);

class PieceRun {
 public:
  // starts: where the pieces begin (PlanPieces); each ends where the next begins, the last at the
  // end of the file.
  PieceRun(std::vector<std::uint64_t> starts, const PieceLimits& limits, OpenPieceDisk open);
  // Stops the threads and waits for them, whatever the taker took.
  ~PieceRun();
  PieceRun(const PieceRun&) = delete;
  PieceRun& operator=(const PieceRun&) = delete;

  // Starts the threads; false when none could be started.
  bool Start();

  std::size_t Pieces() const { return starts_.size(); }
  std::uint64_t Begin(std::size_t k) const { return starts_[k]; }
  std::uint64_t End(std::size_t k) const {
    return k + 1 < starts_.size() ? starts_[k + 1] : Disk::kToEnd;
  }

  // Piece k's result, once a thread has checked it. Pieces are awaited in order.
  const PieceResult& Await(std::size_t k);
  // Piece k has been taken: its place holds a later piece.
  void Release(std::size_t k);

 private:
  struct Slot {
    PieceResult result;
    std::atomic<bool> done{false};
  };
  void Work(std::uint8_t* buffer);

  std::vector<std::uint64_t> starts_;
  PieceLimits limits_;
  OpenPieceDisk open_;
  std::size_t window_; // pieces ahead of the taker, at most
  std::unique_ptr<Slot[]> slots_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};     // the next piece a thread takes
  std::atomic<std::size_t> consumed_{0}; // pieces taken
  std::atomic<bool> stop_{false};
};

} // namespace vant

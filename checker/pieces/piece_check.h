// The check of one piece of a large catalogue, on a thread of its own: the counted scan over the
// piece's bytes, its problem lines gathered into parts of a bounded size.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "checker/file_record.h"
#include "checker/pieces/piece_part.h"
#include "checker/scan/counted_scan.h"
#include "console/strings.h"
#include "platform/file_ranges.h"

namespace vant {

class PieceCheck {
 public:
  // The bytes [begin, end) of file, read through buffer (bufferSize bytes, page-aligned);
  // countLoneLfs: its parts count the LFs kept as text.
  PieceCheck(const FileRanges& file, std::uint64_t begin, std::uint64_t end, std::uint8_t* buffer,
             std::size_t bufferSize, bool countLoneLfs);
  ~PieceCheck();
  PieceCheck(const PieceCheck&) = delete;
  PieceCheck& operator=(const PieceCheck&) = delete;

  // The next part: the lines from where the last part ended until their problem lines take
  // heldBytes of list, or to the piece's end (the final part). A failed read, a Ctrl-Z, a line too
  // long, a file that ended early or a piece that does not end between lines makes a final part
  // that is not clean, as does a stop asked for: the consumer then reads on by itself from where
  // the part began, and meets whatever it was itself.
  PiecePart Next(std::size_t heldBytes, const std::atomic<bool>& stop);

 private:
  // Keeps what the tail of a part needs: the last kTail entries' places in the list.
  struct TailEntry {
    std::size_t at = 0;           // the entry's byte offset in the list
    std::int64_t base = -1;       // the place of the entry before it
    std::int64_t goodBefore = -1; // the place of the last good line before it
  };
  void Add(PiecePart& part, std::int64_t line, int count);
  void EndPart(PiecePart& part);

  std::unique_ptr<RangeSource> source_;
  FileRecord rec_;
  CountedScan scan_;
  StringSpace strings_; // the program's size of string space, so lines are too long alike
  Str line_;            // where ReadLine would put each line
  bool started_ = false;
  bool done_ = false;
  std::array<TailEntry, PiecePart::kTail> tail_{}; // a ring of the latest entries
  std::int64_t lastProblem_ = -1;                  // the place of the last problem line
  std::int64_t lastGood_ = -1;                     // the place of the last good line before it
  LoneLfCount lfsBefore_;                          // the scan's count where the part began
};

} // namespace vant

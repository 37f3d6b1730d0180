// The check of one piece of a large catalogue, on a thread of its own: a reading of the piece's
// bytes, its problem lines gathered into parts of a bounded size.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "checker/reading/catalogue_reading.h"
#include "checker/reading/file_record.h"
#include "checker/reading/piece_part.h"
#include "platform/file_ranges.h"
#include "platform/range_source.h"

namespace vant {

class PieceCheck {
 public:
  // The bytes [begin, end) of file, read through buffer (bufferSize bytes, page-aligned);
  // countLoneLfs: its parts count the LFs kept as text.
  PieceCheck(const FileRanges& file, std::uint64_t begin, std::uint64_t end, std::uint8_t* buffer,
             std::size_t bufferSize, bool countLoneLfs);
  PieceCheck(const PieceCheck&) = delete;
  PieceCheck& operator=(const PieceCheck&) = delete;

  // The next part: the lines from where the last part ended until their problem lines take
  // heldBytes of list, or to the piece's end (the final part). A failed read, a Ctrl-Z, a line too
  // long, a file that ended early or a piece that does not end between lines makes a final part
  // that is not clean, as does a stop asked for: the consumer then reads on by itself from where
  // the part began, and meets whatever it was itself.
  PiecePart Next(std::size_t heldBytes, const std::atomic<bool>& stop);

 private:
  // The part being made: the reading's sink.
  class PartSink;
  // Keeps what the tail of a part needs: the last kTail entries' places in the list.
  struct TailEntry {
    std::size_t at = 0;           // the entry's byte offset in the list
    std::int64_t base = -1;       // the place of the entry before it
    std::int64_t goodBefore = -1; // the place of the last good line before it
  };
  void Add(PiecePart& part, std::int64_t line, int count);
  void EndPart(PiecePart& part);

  RangeSource source_;
  FileRecord rec_;
  CatalogueReading reading_;
  bool started_ = false;
  bool done_ = false;
  std::array<TailEntry, PiecePart::kTail> tail_{}; // a ring of the latest entries
  std::int64_t lastProblem_ = -1;                  // the place of the last problem line
  std::int64_t lastGood_ = -1;                     // the place of the last good line before it
  LoneLfCount lfsBefore_;                          // the reading's count where the part began
};

} // namespace vant

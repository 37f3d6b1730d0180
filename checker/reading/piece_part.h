// What the check of a piece found in one stretch of it (a part): its lines, every problem line
// in a compact list, and where it ended. A piece's problem lines are handed on a part at a time,
// so that what is held for the pieces in flight is bounded by bytes, whatever the catalogue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "checker/reading/line_runs.h"

namespace vant {

// Problem lines, each as its distance from the one before (from the part's start for the first)
// and its count, both as variable-length numbers: two bytes for most lines.
class ProblemList {
 public:
  // line: the line's place in the part, after the place of the one added before.
  void Add(std::int64_t line, int count) {
    Put(static_cast<std::uint64_t>(line - last_));
    Put(static_cast<std::uint64_t>(count));
    last_ = line;
  }
  std::size_t Bytes() const { return bytes_.size(); }
  const std::uint8_t* Data() const { return bytes_.data(); }

  // Reads a list back in order, from its start or from an entry whose byte offset and base (the
  // place of the entry before it, -1 for the first) are known.
  class Reader {
   public:
    explicit Reader(const ProblemList& list, std::size_t at = 0, std::int64_t base = -1)
        : p_(list.Data() + at), end_(list.Data() + list.Bytes()), line_(base) {}
    bool Next(std::int64_t& line, int& count) {
      if (p_ == end_) return false;
      line_ += static_cast<std::int64_t>(Get());
      line = line_;
      count = static_cast<int>(Get());
      return true;
    }
    std::size_t Offset(const ProblemList& list) const {
      return static_cast<std::size_t>(p_ - list.Data());
    }

   private:
    std::uint64_t Get() {
      std::uint64_t v = 0;
      for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t b = *p_++;
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return v;
      }
    }
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::int64_t line_;
  };

 private:
  void Put(std::uint64_t v) {
    while (v >= 0x80) {
      bytes_.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    bytes_.push_back(static_cast<std::uint8_t>(v));
  }
  std::vector<std::uint8_t> bytes_;
  std::int64_t last_ = -1; // the place of the line added last
};

struct PiecePart {
  // The problem lines that a consumer of the screen's kind needs one by one: the first kHead and
  // the last kTail of a part (kTail twice the list's window, so that whatever the screen writes of
  // the list after the lines between them shows only lines of the tail). The lines between, the
  // unseen stretch, may be taken as a whole.
  static constexpr int kHead = 18;
  static constexpr int kTail = 36;

  std::int64_t lines = 0;    // lines in the part
  std::int64_t problems = 0; // of them, lines that do not hold the good line's commas
  std::int64_t surplus = 0;  // the sum of the problem lines' counts less the good count each
  ProblemList list;          // every problem line
  // Where the tail begins when there is an unseen stretch (problems > kHead + kTail): the byte
  // offset of its first entry in list, the place of the entry before it, and the place of the
  // last good line before it (-1: none).
  std::size_t tailAt = 0;
  std::int64_t tailBase = -1;
  std::int64_t tailGoodBefore = -1;
  std::string lastLine;      // the part's last line, as ReadLine would have left it
  std::uint64_t end = 0;     // the file offset where the line after the part begins
  bool final = false;        // the piece's last part
  bool clean = false;        // (final) the data ended exactly at the piece's end, between lines
  bool afterBareCr = false;  // (final, clean) the last line ended at the piece's last byte, a CR
  bool startsWithLf = false; // (the piece's first part) the piece's first byte is a LF
  FileHead head;             // (the piece's first part) the piece's first bytes
  LoneLfCount loneLfs;       // the LFs kept as text in the part's lines
};

} // namespace vant

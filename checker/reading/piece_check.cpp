#include "checker/reading/piece_check.h"

#include "platform/string_limits.h"

namespace vant {

namespace {

// A piece's reading is read alone, never in pieces of its own.
ReadingSettings PieceReading(bool countLoneLfs) {
  ReadingSettings settings;
  settings.pieces.countLoneLfs = countLoneLfs;
  return settings;
}

} // namespace

// The lines of a run go into the part; the reading pauses once the part's list holds its bytes,
// or once a stop is asked for.
class PieceCheck::PartSink final : public LineSink {
 public:
  PartSink(PieceCheck& check, PiecePart& part, std::size_t heldBytes, const std::atomic<bool>& stop)
      : check_(check), part_(part), heldBytes_(heldBytes), stop_(stop) {}

  bool Lines(std::int64_t /*first*/, const LineRun& run, const LineCount* listed) override {
    for (int k = 0; k < run.unusual; ++k) {
      check_.Add(part_, part_.lines + listed[k].line, listed[k].count);
    }
    part_.lines += run.lines;
    full_ = part_.list.Bytes() >= heldBytes_;
    return !full_ && !stop_.load(std::memory_order_relaxed);
  }
  // The reading paused because the part is full (not for a stop).
  bool Full() const { return full_; }

 private:
  PieceCheck& check_;
  PiecePart& part_;
  const std::size_t heldBytes_;
  const std::atomic<bool>& stop_;
  bool full_ = false;
};

PieceCheck::PieceCheck(const FileRanges& file, std::uint64_t begin, std::uint64_t end,
                       std::uint8_t* buffer, std::size_t bufferSize, bool countLoneLfs)
    : source_(file, begin, end, buffer, bufferSize),
      rec_(source_),
      reading_(rec_, nullptr, PieceReading(countLoneLfs)) {}

void PieceCheck::Add(PiecePart& part, std::int64_t line, int count) {
  TailEntry& t = tail_[static_cast<std::size_t>(part.problems % PiecePart::kTail)];
  t.at = part.list.Bytes();
  t.base = lastProblem_;
  if (line > lastProblem_ + 1) lastGood_ = line - 1;
  t.goodBefore = lastGood_;
  part.list.Add(line, count);
  lastProblem_ = line;
  ++part.problems;
  part.surplus += count - kGoodCommas;
}

void PieceCheck::EndPart(PiecePart& part) {
  if (part.problems > PiecePart::kHead + PiecePart::kTail) {
    // The oldest entry of the ring is the tail's first.
    const TailEntry& t = tail_[static_cast<std::size_t>(part.problems % PiecePart::kTail)];
    part.tailAt = t.at;
    part.tailBase = t.base;
    part.tailGoodBefore = t.goodBefore;
  }
  part.lastLine = reading_.LastLine();
  part.loneLfs = reading_.SoFar().loneLfs - lfsBefore_;
}

PiecePart PieceCheck::Next(std::size_t heldBytes, const std::atomic<bool>& stop) {
  PiecePart part;
  part.final = true;
  if (done_) return part;
  lastProblem_ = -1;
  lastGood_ = -1;
  try {
    lfsBefore_ = reading_.SoFar().loneLfs;
    if (!started_) {
      started_ = true;
      // The piece's first byte, for the consumer's look at the line end before the piece, and
      // its first bytes, the file's where it is the first piece.
      if (rec_.Fill(ReadStep::kLineStart)) {
        part.startsWithLf = FollowerOf(rec_.buffer[rec_.readPos]) == Follower::kJoins;
      }
      part.head = rec_.head;
    }
    if (!stop.load(std::memory_order_relaxed)) {
      PartSink sink(*this, part, heldBytes, stop);
      // The interactive program's string space, so that lines are too long alike.
      const ReadingEnd end = reading_.Run(sink, kStringSpace);
      if (end.how != ReadingEnd::How::kStopped) {
        done_ = true;
        part.clean = end.how == ReadingEnd::How::kDataEnd && !end.data.ctrlZ && !end.data.inLine &&
                     source_.ReachedEnd();
        part.afterBareCr = end.data.afterBareCr;
        part.end = source_.Position();
        EndPart(part);
        return part;
      }
      if (sink.Full()) {
        part.final = false;
        // Runs end between lines, where the line after them begins.
        part.end = source_.Position() - (rec_.bytesInBuffer - rec_.readPos);
        EndPart(part);
        return part;
      }
    }
  } catch (...) {
    // No memory: nothing of it leaves the thread. The consumer reads the piece itself and meets
    // what there is to meet.
  }
  done_ = true;
  part = PiecePart{};
  part.final = true;
  return part;
}

} // namespace vant

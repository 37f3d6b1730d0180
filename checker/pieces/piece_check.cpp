#include "checker/pieces/piece_check.h"

#include <new>

#include "platform/machine.h"

namespace vant {

namespace {

// Problem lines taken from the scan at a time.
constexpr int kListed = 512;

// A piece's failures are never reported from here, so any place will do for them.
const ReadSites kPieceSites{Site::current(), Site::current()};

// An empty source for a piece whose own could not be opened: its part is not clean.
class NoSource final : public RangeSource {
 public:
  DosResult Read(std::uint8_t*, std::uint16_t, std::uint16_t& got) override {
    got = 0;
    return DosResult::Fail(doserr::kGeneralFailure);
  }
  std::uint64_t Position() const override { return 0; }
  bool ReachedEnd() const override { return false; }
};

std::unique_ptr<RangeSource> OpenOrNone(const FileRanges& file, std::uint64_t begin,
                                        std::uint64_t end, std::uint8_t* buffer,
                                        std::size_t bufferSize) {
  std::unique_ptr<RangeSource> source = file.Open(begin, end, buffer, bufferSize);
  if (source == nullptr) source = std::make_unique<NoSource>();
  return source;
}

} // namespace

PieceCheck::PieceCheck(const FileRanges& file, std::uint64_t begin, std::uint64_t end,
                       std::uint8_t* buffer, std::size_t bufferSize, bool countLoneLfs)
    : source_(OpenOrNone(file, begin, end, buffer, bufferSize)),
      rec_(*source_),
      scan_(rec_),
      strings_(kStringSpace),
      line_(strings_) {
  if (countLoneLfs) scan_.CountLoneLfs();
}

PieceCheck::~PieceCheck() = default;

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
  part.lastLine = scan_.LastLine();
  part.loneLfs = scan_.LoneLfs() - lfsBefore_;
}

PiecePart PieceCheck::Next(std::size_t heldBytes, const std::atomic<bool>& stop) {
  PiecePart part;
  part.final = true;
  if (done_) return part;
  lastProblem_ = -1;
  lastGood_ = -1;
  lfsBefore_ = scan_.LoneLfs();
  try {
    if (!started_) {
      started_ = true;
      // The piece's first byte, for the consumer's look at the line end before the piece, and
      // its first bytes, the file's where it is the first piece.
      if (rec_.Fill(kPieceSites.atEnd)) part.startsWithLf = rec_.buffer[rec_.readPos] == kLF;
      part.head = rec_.head;
    }
    LineCount unusual[kListed];
    while (!stop.load(std::memory_order_relaxed)) {
      const LineRun run = scan_.NextLineCounts(line_, kGoodCommas, unusual, kListed, kPieceSites);
      if (run.lines == 0) {
        const CountedScan::DataEnd how = scan_.HowDataEnded();
        done_ = true;
        part.clean =
            run.end == NoLine::kDataEnd && !how.ctrlZ && !how.inLine && source_->ReachedEnd();
        part.afterBareCr = how.afterBareCr;
        part.end = source_->Position();
        EndPart(part);
        return part;
      }
      for (int k = 0; k < run.unusual; ++k) {
        Add(part, part.lines + unusual[k].line, unusual[k].count);
      }
      part.lines += run.lines;
      if (part.list.Bytes() >= heldBytes) {
        part.final = false;
        // Runs end between lines, where the line after them begins.
        part.end = source_->Position() - (rec_.bytesInBuffer - rec_.readPos);
        EndPart(part);
        return part;
      }
    }
  } catch (...) {
    // A failed read, or no memory: nothing of it leaves the thread. The consumer reads the
    // piece itself and meets what there is to meet.
  }
  done_ = true;
  part = PiecePart{};
  part.final = true;
  return part;
}

} // namespace vant

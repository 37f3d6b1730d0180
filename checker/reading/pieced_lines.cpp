#include "checker/reading/pieced_lines.h"

#include <algorithm>
#include <climits>

#include "platform/string_limits.h"

namespace vant {

PiecedLines::PiecedLines(FileRecord& rec, CountedScan& scan, WorkerThreads* workers,
                         const PieceSettings& settings)
    : rec_(rec), scan_(scan), workers_(workers), settings_(settings) {}

// The threads stop before anything they read goes away.
PiecedLines::~PiecedLines() = default;

void PiecedLines::StartPieces(std::size_t room) {
  if (workers_ == nullptr) return;
  // The pieces' lines are too long only from the longest string on, as here only while the
  // string space holds room for any line beside any line before it.
  if (room < 3 * kMaxStringLength) return;
  // Only a file that nothing has been read from: the pieces begin at its start.
  if (rec_.bytesInBuffer != 0 || rec_.readPos != 0 || !rec_.dataMayFollow) return;
  reader_ = PieceReader::Start(rec_.source->Ranges(), *workers_, settings_);
  if (reader_ != nullptr) threads_ = reader_->Threads();
}

void PiecedLines::ScanOn(std::uint64_t offset, bool afterBareCr) {
  reader_.reset();
  // Nothing handed out: the scan begins where the record stands, at the start.
  if (!anyHanded_) return;
  // As the scan would have come there from the start: at a line's start, the last line handed
  // out being the line before. A seek that fails is a device's failure where the next line
  // would begin, which the scan then meets.
  if (rec_.source->Seek(offset).carry) {
    ReadFailure f;
    f.kind = ReadFailure::Kind::kDevice;
    f.step = ReadStep::kLineStart;
    f.hostError = rec_.source->HostError();
    rec_.Fail(f);
    return;
  }
  rec_.Restart();
  // The first bytes go on from the pieces' where these end here. Where they reach past here (a
  // first piece shorter than they are, taken only in part), the scan reads those bytes again and
  // takes the first bytes on from here, as far as the file's first reads would.
  rec_.head = head_;
  if (rec_.head.size > offset) rec_.head.size = static_cast<std::size_t>(offset);
  rec_.headOpen = rec_.head.size == offset;
  scan_.Resume(lastLine_, afterBareCr);
}

const PiecePart* PiecedLines::CurrentPart() {
  if (part_ != nullptr) return part_;
  if (piece_ == reader_->Pieces()) {
    // The tail after the last place to cut is always read by the scan.
    ScanOn(reader_->Begin(piece_), afterBareCr_);
    return nullptr;
  }
  const PiecePart& part = reader_->NextPart(piece_);
  if (firstPart_) {
    partStart_ = reader_->Begin(piece_);
    // A LF right after the CR that ended the piece before goes with that CR: this piece did not
    // begin where its reading assumed, so the scan reads it.
    if (afterBareCr_ && part.startsWithLf) {
      ScanOn(partStart_, true);
      return nullptr;
    }
  }
  if (part.final && !part.clean) {
    ScanOn(partStart_, firstPart_ && afterBareCr_);
    return nullptr;
  }
  part_ = &part;
  at_.emplace(part.list);
  handed_ = 0;
  listed_ = 0;
  headSurplus_ = 0;
  stage_ = Stage::kHead;
  listStretch_ = false;
  return part_;
}

void PiecedLines::EndPart() {
  if (part_->lines > 0) {
    lastLine_ = part_->lastLine;
    anyHanded_ = true;
  }
  partsLfs_ += part_->loneLfs;
  // A piece's first bytes are the file's where the pieces before it are all there is to them.
  if (firstPart_ && head_.size == reader_->Begin(piece_)) {
    const std::size_t n = std::min(part_->head.size, FileHead::kBytes - head_.size);
    std::copy_n(part_->head.bytes.begin(), n, head_.bytes.begin() + head_.size);
    head_.size += n;
  }
  partStart_ = part_->end;
  ++partsTaken_;
  if (part_->final) {
    afterBareCr_ = part_->afterBareCr;
    reader_->EndPiece(piece_);
    ++piece_;
    ++taken_;
    firstPart_ = true;
  } else {
    firstPart_ = false;
  }
  part_ = nullptr;
  at_.reset();
}

LineRun PiecedLines::Listed(LineCount* unusual, int max, std::int64_t limit, std::int64_t endLine) {
  LineRun run;
  std::int64_t last = handed_ - 1;
  std::int64_t line = 0;
  int count = 0;
  while (run.unusual < max && listed_ < limit && at_->Next(line, count)) {
    unusual[run.unusual++] = LineCount{static_cast<int>(line - handed_), count};
    if (stage_ == Stage::kHead) headSurplus_ += count - kGoodCommas;
    ++listed_;
    last = line;
  }
  const std::int64_t upTo = listed_ < limit || endLine < 0 ? last + 1 : endLine;
  run.lines = static_cast<int>(upTo - handed_);
  handed_ = upTo;
  return run;
}

LineRun PiecedLines::OfferStretch() {
  const PiecePart& p = *part_;
  // The tail's problem lines: the first of them ends the stretch, and their surplus is not the
  // stretch's.
  ProblemList::Reader tail(p.list, p.tailAt, p.tailBase);
  std::int64_t line = 0;
  int count = 0;
  std::int64_t tailSurplus = 0;
  tailFirst_ = -1;
  while (tail.Next(line, count)) {
    if (tailFirst_ < 0) tailFirst_ = line;
    tailSurplus += count - kGoodCommas;
  }
  stretch_ = UnseenStretch{};
  stretch_.surplus = p.surplus - headSurplus_ - tailSurplus;
  if (p.tailGoodBefore >= handed_) stretch_.lastGood = static_cast<int>(p.tailGoodBefore - handed_);
  stretch_.endsGood = p.tailGoodBefore == tailFirst_ - 1;
  LineRun run;
  run.lines = static_cast<int>(tailFirst_ - handed_);
  run.unusual = static_cast<int>(p.problems - PiecePart::kHead - PiecePart::kTail);
  run.listed = false;
  stage_ = Stage::kStretchOffered;
  return run;
}

void PiecedLines::ListStretch() {
  listStretch_ = true;
}

LineRun PiecedLines::Next(std::size_t room, LineCount* unusual, int max, bool stretches) {
  if (!decided_) {
    decided_ = true;
    StartPieces(room);
  }
  while (reader_ != nullptr) {
    const PiecePart* p = CurrentPart();
    if (p == nullptr) break;
    if (stage_ == Stage::kHead) {
      if (!stretches || p->problems <= PiecePart::kHead + PiecePart::kTail) {
        stage_ = Stage::kRest;
      } else if (listed_ < PiecePart::kHead) {
        return Listed(unusual, max, PiecePart::kHead, -1);
      } else {
        return OfferStretch();
      }
    }
    if (stage_ == Stage::kStretchOffered) {
      stage_ = Stage::kRest;
      if (!listStretch_) {
        // Taken whole: on with the tail.
        at_.emplace(p->list, p->tailAt, p->tailBase);
        handed_ = tailFirst_;
        listed_ = p->problems - PiecePart::kTail;
      }
    }
    const LineRun run = Listed(unusual, max, p->problems, p->lines);
    if (run.lines > 0) return run;
    EndPart();
  }
  return scan_.NextLineCounts(room, kGoodCommas, unusual, max);
}

LoneLfCount PiecedLines::LoneLfs() const {
  LoneLfCount all = partsLfs_;
  all += scan_.LoneLfs();
  return all;
}

} // namespace vant

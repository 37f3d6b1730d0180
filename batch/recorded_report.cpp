/*
 * Gathers problem lines into chunk_ and hands it on each time it reaches chunkBytes_; the replay
 * functions later feed such chunks and the end to another writer. A smaller remainder stays in
 * chunk_ until Flush is called after the last Problems. Once hand_ returns false, wanted_ stays
 * false and both calls refuse further work.
 */
#include "batch/recorded_report.h"

#include <algorithm>

namespace vant {

bool RecordedReport::Problems(std::int64_t first, const LineCount* listed, int count) {
  if (!wanted_) return false;
  for (int k = 0; k < count; ++k) chunk_.Add(first + listed[k].line, listed[k].count);
  if (chunk_.Bytes() >= chunkBytes_) return Flush();
  return true;
}

bool RecordedReport::Flush() {
  if (!wanted_) return false;
  if (chunk_.Bytes() == 0) return true;
  handedAny_ = true;
  wanted_ = hand_(std::move(chunk_));
  // A moved-from chunk can't be counted on to be empty, so a fresh one replaces it.
  chunk_ = ProblemChunk{};
  return wanted_;
}

void RecordedReport::EndFile(const FileOutcome& outcome) {
  end_.outcome = outcome;
}

bool ReplayProblems(const ProblemChunk& chunk, ReportWriter& writer) {
  // In batches of a run's size, numbered from the batch's first line.
  constexpr int kBatch = 512;
  LineCount listed[kBatch];
  ProblemChunk::Reader reader(chunk);
  std::int64_t line = 0;
  int count = 0;
  std::int64_t first = 0;
  int n = 0;
  while (reader.Next(line, count)) {
    if (n == 0) first = line;
    listed[n++] = LineCount{static_cast<int>(line - first), count};
    if (n == kBatch) {
      if (!writer.Problems(first, listed, n)) return false;
      n = 0;
    }
  }
  return n == 0 || writer.Problems(first, listed, n);
}

void ReplayEnd(const RecordedEnd& end, ReportWriter& writer) {
  writer.EndFile(end.outcome);
  for (const FileNote& note : end.notes) writer.Note(note);
}

void TotalsWriter::EndFile(const FileOutcome& outcome) {
  writer_.EndFile(outcome);
  // A file that ended in an error adds nothing to the totals; capped and too-long ones still
  // count.
  if (outcome.how == FileOutcome::How::kError) return;
  ++totals_.files;
  totals_.lines += outcome.lines;
  totals_.problems += outcome.problems;
}

} // namespace vant

// A file's report recorded as a writer is told it, and told to the run's writer later, in order:
// how a file checked ahead of its turn on a worker thread is reported, byte for byte as at its
// turn. What the recording holds depends on its own file only: whatever joins two files' reports
// (a separator, a line of totals) is the run's writer's, at the join.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/report_writer.h"
#include "checker/reading/piece_part.h"

namespace vant {

// A stretch of a file's problem lines, as they came.
using ProblemChunk = ProblemList;

// The end of a recorded file: how it ended and its notes.
struct RecordedEnd {
  FileOutcome outcome;
  std::vector<FileNote> notes;
};

class RecordedReport final : public ReportWriter {
 public:
  // hand(chunk) takes each stretch of problem lines once it holds about chunkBytes, and may
  // wait; false means no more is wanted (the run is ending), which stops the file's reading.
  RecordedReport(std::size_t chunkBytes, std::function<bool(ProblemChunk)> hand)
      : chunkBytes_(chunkBytes), hand_(std::move(hand)) {}

  void BeginFile(std::string_view) override {}
  bool Problems(std::int64_t first, const LineCount* listed, int count) override;
  void EndFile(const FileOutcome& outcome) override;
  void Note(const FileNote& note) override { end_.notes.push_back(note); }
  void EndRun(const RunTotals&, bool) override {}

  // Hands on what is left of the problem lines; false where it was not wanted.
  bool Flush();
  // The end, once the check is done.
  RecordedEnd& End() { return end_; }
  // Whether any stretch was handed on.
  bool HandedAny() const { return handedAny_; }

 private:
  std::size_t chunkBytes_;
  std::function<bool(ProblemChunk)> hand_;
  ProblemChunk chunk_;
  bool handedAny_ = false;
  bool wanted_ = true;
  RecordedEnd end_;
};

// Tells writer one recorded stretch of problem lines; false once the report cannot be written.
bool ReplayProblems(const ProblemChunk& chunk, ReportWriter& writer);
// Tells writer the recorded end: the outcome, then the notes.
void ReplayEnd(const RecordedEnd& end, ReportWriter& writer);

// The run's totals, kept from what every file's end says, whichever way its report came; the
// writer's calls pass through.
class TotalsWriter final : public ReportWriter {
 public:
  explicit TotalsWriter(ReportWriter& writer) : writer_(writer) {}
  void BeginFile(std::string_view name) override { writer_.BeginFile(name); }
  bool Problems(std::int64_t first, const LineCount* listed, int count) override {
    return writer_.Problems(first, listed, count);
  }
  void EndFile(const FileOutcome& outcome) override;
  void Note(const FileNote& note) override { writer_.Note(note); }
  void EndRun(const RunTotals& totals, bool count) override { writer_.EndRun(totals, count); }
  const RunTotals& Totals() const { return totals_; }

 private:
  ReportWriter& writer_;
  RunTotals totals_;
};

} // namespace vant

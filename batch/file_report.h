// One file's report: the sink of the file's reading, which hands its problem lines to the run's
// writer as they come, counts them, and stops the reading at the file's cap of problem lines
// (--max-count) or once the report cannot be written.
#pragma once

#include <cstdint>

#include "batch/report_writer.h"
#include "checker/reading/line_sink.h"

namespace vant {

class FileReport final : public LineSink {
 public:
  // cap: the problem lines after which the reading stops, 0 for none. countOnly: the problem
  // lines are counted, not written (-q, -c), so that lines nobody lists may be taken whole.
  FileReport(ReportWriter& writer, std::int64_t cap, bool countOnly)
      : writer_(writer), cap_(cap), countOnly_(countOnly) {}

  bool Lines(std::int64_t first, const LineRun& run, const LineCount* listed) override;
  // Unseen stretches are taken whole only where nothing lists their lines and no cap falls in
  // them.
  bool TakesUnseen() const override { return countOnly_ && cap_ == 0; }
  bool Unseen(std::int64_t, const LineRun&, const UnseenStretch&) override { return true; }

  // Whether the reading stopped at the cap, and then the lines up to and including the problem
  // line it stopped at.
  bool Capped() const { return capped_; }
  std::int64_t LinesToCap() const { return linesToCap_; }
  // The problem lines handed out so far.
  std::int64_t Problems() const { return problems_; }

 private:
  ReportWriter& writer_;
  std::int64_t cap_;
  bool countOnly_;
  std::int64_t problems_ = 0;
  bool capped_ = false;
  std::int64_t linesToCap_ = 0;
};

} // namespace vant

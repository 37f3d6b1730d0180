/*
 * Picks the writer for a format and holds the message wording that writers share. Under quiet,
 * every format but GNU gets the silent writer; the GNU one takes the flag itself. The SARIF writer
 * is not given count, as its log has no line of totals.
 */
#include "batch/report_writer.h"

#include "batch/counted_words.h"
#include "batch/writers.h"
#include "platform/string_limits.h"

namespace vant {

namespace {

class SilentWriter final : public ReportWriter {
 public:
  void BeginFile(std::string_view) override {}
  // True lets the check run on to its outcome; false would say that the report can't be written.
  bool Problems(std::int64_t, const LineCount*, int) override { return true; }
  void EndFile(const FileOutcome&) override {}
  void Note(const FileNote&) override {}
  void EndRun(const RunTotals&, bool) override {}
};

} // namespace

std::unique_ptr<ReportWriter> MakeSilentWriter() {
  return std::make_unique<SilentWriter>();
}

void AppendProblemWords(std::string& text, int commas) {
  AppendCounted(text, commas, "comma", "commas");
  // Meant for counts other than kGoodCommas: with that at 2, 5 commas give "remove 3" and none
  // gives "add 2", but 2 would give "add 0".
  text.append(commas > kGoodCommas ? ": remove " : ": add ");
  AppendNumber(text, commas > kGoodCommas ? commas - kGoodCommas : kGoodCommas - commas);
}

void AppendTooLongWords(std::string& text) {
  // The length is ReadLine's: a line as long as the longest string, or longer.
  text.append("line too long (");
  AppendNumber(text, static_cast<std::int64_t>(kMaxStringLength));
  text.append(" characters or more)");
}

std::unique_ptr<ReportWriter> MakeReportWriter(ReportFormat format, const ReportStreams& streams,
                                               bool quiet, bool count) {
  switch (format) {
    case ReportFormat::kGnu:
      return MakeGnuWriter(streams, quiet, count);
    case ReportFormat::kJson:
      return quiet ? MakeSilentWriter() : MakeJsonWriter(streams, count);
    case ReportFormat::kSarif:
      return quiet ? MakeSilentWriter() : MakeSarifWriter(streams);
    case ReportFormat::kGithub:
      // Leaves the switch for the return below, so every path returns a writer.
      break;
  }
  return quiet ? MakeSilentWriter() : MakeGithubWriter(streams, count);
}

} // namespace vant

// GitHub Actions' workflow commands: "::error file=F,line=L::MESSAGE" for each problem line, a
// line too long and a file that cannot be read, "::notice file=F::TEXT" for each note, escaped as
// the runner reads them. The summaries are plain lines of the job's log, each beginning with the
// program's name, so that no file's name can make one a command.
#include <string>

#include "batch/counted_words.h"
#include "batch/problem_lines.h"
#include "batch/report_text.h"
#include "batch/terminal_name.h"
#include "batch/writers.h"

namespace vant {

namespace {

class GithubWriter final : public ReportWriter {
 public:
  GithubWriter(const ReportStreams& streams, bool count)
      : s_(streams), count_(count), lines_(streams.out, [](std::string& text, int commas) {
          text.append("::");
          std::string words;
          AppendProblemWords(words, commas);
          AppendCommandData(text, words);
          text.push_back('\n');
        }) {}

  void BeginFile(std::string_view name) override {
    // On a terminal the name is shown as one may be shown there, so that it cannot act on it.
    shown_ = NameOnStream(name, s_.outIsTerminal);
    file_.clear();
    AppendCommandProperty(file_, shown_);
    lines_.SetPrefix("::error file=" + file_ + ",line=");
  }

  bool Problems(std::int64_t first, const LineCount* listed, int count) override {
    if (count_) return s_.out.Error() == 0;
    return lines_.Write(first, listed, count);
  }

  void EndFile(const FileOutcome& outcome) override {
    std::string line;
    switch (outcome.how) {
      case FileOutcome::How::kError:
        line = "::error file=" + file_ + "::";
        AppendCommandData(line, outcome.reason);
        break;
      case FileOutcome::How::kTooLong: {
        line = "::error file=" + file_ + ",line=";
        AppendNumber(line, outcome.lines + 1);
        line.append("::");
        std::string words;
        AppendTooLongWords(words);
        AppendCommandData(line, words);
        break;
      }
      case FileOutcome::How::kCapped:
      case FileOutcome::How::kChecked: {
        std::string words = "vantorellis: " + shown_ + ": ";
        if (outcome.how == FileOutcome::How::kCapped) {
          words.append("stopped after ");
          AppendCounted(words, outcome.problems, "problem line", "problem lines");
          words.append(" in the first ");
          AppendCounted(words, outcome.lines, "line", "lines");
        } else {
          AppendCounted(words, outcome.lines, "line", "lines");
          words.append(", ");
          if (outcome.problems == 0) {
            words.append("OK");
          } else {
            AppendCounted(words, outcome.problems, "problem line", "problem lines");
          }
        }
        AppendCommandData(line, words);
        break;
      }
    }
    line.push_back('\n');
    s_.out.Append(line);
  }

  void Note(const FileNote& note) override {
    std::string line = "::notice file=" + file_ + "::";
    AppendCommandData(line, note.text);
    line.push_back('\n');
    s_.out.Append(line);
  }

  void EndRun(const RunTotals& totals, bool count) override {
    if (!count || totals.files < 2) return;
    std::string line = "vantorellis: total: ";
    AppendCounted(line, totals.lines, "line", "lines");
    line.append(", ");
    AppendCounted(line, totals.problems, "problem line", "problem lines");
    line.push_back('\n');
    s_.out.Append(line);
  }

 private:
  ReportStreams s_;
  bool count_;
  ProblemLines lines_;
  std::string shown_; // the file's name as shown
  std::string file_;  // as a command's property
};

} // namespace

std::unique_ptr<ReportWriter> MakeGithubWriter(const ReportStreams& streams, bool count) {
  return std::make_unique<GithubWriter>(streams, count);
}

} // namespace vant

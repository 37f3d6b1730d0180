// The GNU form: "FILE:LINE: MESSAGE" for each problem line and "FILE: SUMMARY" for each file on
// standard output, errors and notes on standard error, as compilers and grep write theirs, so
// that grep, an editor's jump list or a problem matcher reads them. Colour, where asked for, is
// grep's for the name, the line number and the separators, and GCC's for what is wrong and for
// a note.
#include <string>

#include "batch/counted_words.h"
#include "batch/problem_lines.h"
#include "batch/terminal_name.h"
#include "batch/writers.h"

namespace vant {

namespace {

// The SGR colours: grep's defaults for the name (35), the line number (32) and the separators
// (36), GCC's for an error (bold red) and a note (bold cyan).
constexpr std::string_view kName = "\x1b[35m";
constexpr std::string_view kLine = "\x1b[32m";
constexpr std::string_view kSeparator = "\x1b[36m";
constexpr std::string_view kWrong = "\x1b[01;31m";
constexpr std::string_view kNoteWord = "\x1b[01;36m";
constexpr std::string_view kOff = "\x1b[m";

// Appends text in colour where color is set.
void Paint(std::string& out, bool color, std::string_view sgr, std::string_view text) {
  if (color) out.append(sgr);
  out.append(text);
  if (color) out.append(kOff);
}

class GnuWriter final : public ReportWriter {
 public:
  GnuWriter(const ReportStreams& streams, bool quiet, bool count)
      : s_(streams),
        quiet_(quiet),
        count_(count),
        lines_(streams.out, [color = streams.colorOut](std::string& text, int commas) {
          // ": 3 commas: remove 1", the line end.
          if (color) text.append(kOff);
          Paint(text, color, kSeparator, ":");
          text.push_back(' ');
          std::string words;
          AppendProblemWords(words, commas);
          const std::size_t colon = words.find(": ");
          text.append(words.substr(0, colon + 2));
          Paint(text, color, kWrong, words.substr(colon + 2));
          text.push_back('\n');
        }) {}

  void BeginFile(std::string_view name) override {
    name_ = name;
    std::string prefix;
    NamePart(prefix, s_.colorOut, NameOnStream(name, s_.outIsTerminal));
    if (s_.colorOut) prefix.append(kLine);
    lines_.SetPrefix(std::move(prefix));
  }

  bool Problems(std::int64_t first, const LineCount* listed, int count) override {
    if (quiet_ || count_) return s_.out.Error() == 0;
    return lines_.Write(first, listed, count);
  }

  void EndFile(const FileOutcome& outcome) override {
    switch (outcome.how) {
      case FileOutcome::How::kError:
        Error(outcome.reason);
        return;
      case FileOutcome::How::kTooLong:
        TooLong(outcome.lines);
        return;
      case FileOutcome::How::kCapped:
      case FileOutcome::How::kChecked:
        Summary(outcome);
        return;
    }
  }

  void Note(const FileNote& note) override {
    if (quiet_) return;
    // What stands on standard output comes first on a terminal shared by both.
    s_.out.Flush();
    // Standard output that failed ends the run, and its error is the one to see.
    if (s_.out.Error() != 0) return;
    std::string line;
    NamePart(line, s_.colorErr, NameOnStream(name_, s_.errIsTerminal));
    line.push_back(' ');
    Paint(line, s_.colorErr, kNoteWord, "note:");
    line.push_back(' ');
    line.append(note.text);
    line.push_back('\n');
    s_.err.Append(line);
    s_.err.Flush();
  }

  void EndRun(const RunTotals& totals, bool count) override {
    if (quiet_ || !count || totals.files < 2) return;
    std::string line = "total:";
    SummaryWords(line, totals.lines, totals.problems);
    s_.out.Append(line);
  }

 private:
  // "NAME:", in colour where asked for.
  static void NamePart(std::string& out, bool color, std::string_view shown) {
    Paint(out, color, kName, shown);
    Paint(out, color, kSeparator, ":");
  }
  // " 5 lines, 3 problem lines", or " 3 lines, OK", and the line end.
  static void SummaryWords(std::string& out, std::int64_t lines, std::int64_t problems) {
    out.push_back(' ');
    AppendCounted(out, lines, "line", "lines");
    if (problems == 0) {
      out.append(", OK\n");
    } else {
      out.append(", ");
      AppendCounted(out, problems, "problem line", "problem lines");
      out.push_back('\n');
    }
  }

  // "vantorellis: NAME: REASON" on standard error, after what stands on standard output.
  void Error(std::string_view reason) {
    s_.out.Flush();
    std::string line = "vantorellis: ";
    line.append(NameOnStream(name_, s_.errIsTerminal));
    line.append(": ");
    line.append(reason);
    line.push_back('\n');
    s_.err.Append(line);
    s_.err.Flush();
  }

  // "NAME:LINE: line too long (32767 characters or more)".
  void TooLong(std::int64_t linesBefore) {
    if (quiet_) return;
    std::string line;
    NamePart(line, s_.colorOut, NameOnStream(name_, s_.outIsTerminal));
    std::string number;
    AppendNumber(number, linesBefore + 1);
    Paint(line, s_.colorOut, kLine, number);
    Paint(line, s_.colorOut, kSeparator, ":");
    line.push_back(' ');
    std::string words;
    AppendTooLongWords(words);
    Paint(line, s_.colorOut, kWrong, words);
    line.push_back('\n');
    s_.out.Append(line);
  }

  // "NAME: 5 lines, 3 problem lines"; for a file stopped at its cap, where it stopped.
  void Summary(const FileOutcome& outcome) {
    if (quiet_) return;
    std::string line;
    NamePart(line, s_.colorOut, NameOnStream(name_, s_.outIsTerminal));
    if (outcome.how == FileOutcome::How::kCapped) {
      line.append(" stopped after ");
      AppendCounted(line, outcome.problems, "problem line", "problem lines");
      line.append(" in the first ");
      AppendCounted(line, outcome.lines, "line", "lines");
      line.append(" (--max-count=");
      AppendNumber(line, outcome.cap);
      line.append(")\n");
    } else {
      SummaryWords(line, outcome.lines, outcome.problems);
    }
    s_.out.Append(line);
  }

  ReportStreams s_;
  bool quiet_;
  bool count_;
  ProblemLines lines_;
  std::string name_; // the file being reported, as given
};

} // namespace

std::unique_ptr<ReportWriter> MakeGnuWriter(const ReportStreams& streams, bool quiet, bool count) {
  return std::make_unique<GnuWriter>(streams, quiet, count);
}

} // namespace vant

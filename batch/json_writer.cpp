// JSON Lines: one object a line, written as the check goes, so that a report of any size is read
// as it comes (jq, a script's loop). Every object has "type" (problem, file, note, total) and,
// but for the total, "file": the name as given, as a JSON string; a name that is not UTF-8 keeps
// its bytes in "file_bytes" (base64), its "file" having U+FFFD for each byte that is not. The
// schema is docs/vantorellis-report.schema.json.
#include <cstring>
#include <string>

#include "batch/counted_words.h"
#include "batch/problem_lines.h"
#include "batch/report_text.h"
#include "batch/writers.h"

namespace vant {

namespace {

// The errno's name, as <errno.h> spells it; empty where there is none.
std::string_view ErrnoName(int error) {
  if (error == 0) return {};
  const char* name = ::strerrorname_np(error);
  return name != nullptr ? std::string_view(name) : std::string_view();
}

class JsonWriter final : public ReportWriter {
 public:
  JsonWriter(const ReportStreams& streams, bool count)
      : s_(streams), count_(count), lines_(streams.out, [](std::string& text, int commas) {
          // ,"commas":3,"surplus":1,"message":"3 commas: remove 1"} and the line end.
          text.append(",\"commas\":");
          AppendNumber(text, commas);
          text.append(",\"surplus\":");
          AppendNumber(text, commas - kGoodCommas);
          text.append(",\"message\":\"");
          AppendProblemWords(text, commas);
          text.append("\"}\n");
        }) {}

  void BeginFile(std::string_view name) override {
    file_.clear();
    file_.append(",\"file\":");
    AppendJsonString(file_, name);
    if (!IsUtf8(name)) {
      file_.append(",\"file_bytes\":\"");
      AppendBase64(file_, name);
      file_.push_back('"');
    }
    lines_.SetPrefix("{\"type\":\"problem\"" + file_ + ",\"line\":");
  }

  bool Problems(std::int64_t first, const LineCount* listed, int count) override {
    if (count_) return s_.out.Error() == 0;
    return lines_.Write(first, listed, count);
  }

  void EndFile(const FileOutcome& outcome) override {
    std::string line = "{\"type\":\"file\"" + file_ + ",\"lines\":";
    AppendNumber(line, outcome.lines);
    line.append(",\"problems\":");
    AppendNumber(line, outcome.problems);
    line.append(",\"status\":");
    switch (outcome.how) {
      case FileOutcome::How::kChecked:
        line.append(outcome.problems == 0 ? "\"clean\"" : "\"problems\"");
        break;
      case FileOutcome::How::kCapped:
        line.append("\"stopped\",\"max_count\":");
        AppendNumber(line, outcome.cap);
        break;
      case FileOutcome::How::kTooLong:
        line.append("\"too-long\",\"line\":");
        AppendNumber(line, outcome.lines + 1);
        break;
      case FileOutcome::How::kError: {
        line.append("\"error\",\"error\":{\"message\":");
        AppendJsonString(line, outcome.reason);
        line.append(",\"errno\":");
        const std::string_view name = ErrnoName(outcome.error);
        if (name.empty()) {
          line.append("null");
        } else {
          AppendJsonString(line, name);
        }
        line.push_back('}');
        break;
      }
    }
    line.append("}\n");
    s_.out.Append(line);
  }

  void Note(const FileNote& note) override {
    std::string line = "{\"type\":\"note\"" + file_ + ",\"kind\":\"";
    line.append(NoteKindName(note.kind));
    line.append("\",\"message\":");
    AppendJsonString(line, note.text);
    line.append("}\n");
    s_.out.Append(line);
  }

  void EndRun(const RunTotals& totals, bool count) override {
    if (!count || totals.files < 2) return;
    std::string line = "{\"type\":\"total\",\"files\":";
    AppendNumber(line, totals.files);
    line.append(",\"lines\":");
    AppendNumber(line, totals.lines);
    line.append(",\"problems\":");
    AppendNumber(line, totals.problems);
    line.append("}\n");
    s_.out.Append(line);
  }

 private:
  ReportStreams s_;
  bool count_;
  ProblemLines lines_;
  std::string file_; // ,"file":"NAME" (and its bytes), for every object of the file
};

} // namespace

std::unique_ptr<ReportWriter> MakeJsonWriter(const ReportStreams& streams, bool count) {
  return std::make_unique<JsonWriter>(streams, count);
}

} // namespace vant

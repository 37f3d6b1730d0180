// One SARIF 2.1.0 log for the whole run, written as the check goes: the tool and its rules
// first, then a result for each problem line, line too long, file that cannot be read and note,
// then the log's close at the run's end. Locations name the file as given: a relative path as a
// relative URI reference, an absolute one as a file: URI; standard input has no URI, only a
// description.
#include <string>

#include "batch/counted_words.h"
#include "batch/problem_lines.h"
#include "batch/report_text.h"
#include "batch/writers.h"

// The build defines it from the project's version.
#ifndef VANT_VERSION
#error "VANT_VERSION is defined by the build"
#endif

namespace vant {

namespace {

// The rules, each result naming one by its id.
struct Rule {
  std::string_view id;
  std::string_view text;
};
constexpr Rule kRules[] = {
    {"commas", "A line holds other than two commas"},
    {"line-too-long", "A line is too long to be read (32767 characters or more)"},
    {"unreadable", "A file cannot be opened or read"},
    {"note-byte-order-mark", "The file begins with a UTF-8 byte-order mark"},
    {"note-encoding", "The file's text is not of one byte a character"},
    {"note-compressed", "The file is compressed"},
    {"note-lone-lf", "Lines end in a LF alone, which the old program keeps as text"},
    {"note-ctrl-z", "The data ends at a Ctrl-Z before the end of the file"},
};

class SarifWriter final : public ReportWriter {
 public:
  explicit SarifWriter(const ReportStreams& streams)
      : s_(streams), lines_(streams.out, [](std::string& text, int commas) {
          // The rest of a problem line's result: its message. (Each result begins on a line of
          // its own, after the comma that follows the one before.)
          text.append("}}}],\"message\":{\"text\":\"");
          AppendProblemWords(text, commas);
          text.append("\"}}");
        }) {}

  void BeginFile(std::string_view name) override {
    Begin();
    location_ = "{\"physicalLocation\":{\"artifactLocation\":";
    if (name == "-") {
      location_.append("{\"description\":{\"text\":\"standard input\"}}");
    } else {
      location_.append("{\"uri\":");
      AppendJsonString(location_, PathUri(name));
      location_.push_back('}');
    }
    first_ = "{\"ruleId\":\"commas\",\"level\":\"error\",\"locations\":[" + location_ +
             ",\"region\":{\"startLine\":";
    lines_.SetPrefix(",\n" + first_);
  }

  bool Problems(std::int64_t first, const LineCount* listed, int count) override {
    if (count == 0) return s_.out.Error() == 0;
    const bool firstOfRun = !anyResult_;
    anyResult_ = true;
    return lines_.Write(first, listed, count, "\n" + first_, firstOfRun);
  }

  void EndFile(const FileOutcome& outcome) override {
    if (outcome.how == FileOutcome::How::kTooLong) {
      std::string region = ",\"region\":{\"startLine\":";
      AppendNumber(region, outcome.lines + 1);
      region.push_back('}');
      std::string words;
      AppendTooLongWords(words);
      Result("line-too-long", "error", region, words);
    } else if (outcome.how == FileOutcome::How::kError) {
      Result("unreadable", "error", "", outcome.reason);
    }
  }

  void Note(const FileNote& note) override {
    std::string rule = "note-";
    rule.append(NoteKindName(note.kind));
    Result(rule, "note", "", note.text);
  }

  void EndRun(const RunTotals&, bool) override {
    Begin();
    s_.out.Append("\n]}]}\n");
  }

 private:
  // The log's head, once: the tool with its version and its rules.
  void Begin() {
    if (begun_) return;
    begun_ = true;
    std::string head =
        "{\"version\":\"2.1.0\",\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\","
        "\"runs\":[{\"tool\":{\"driver\":{\"name\":\"vantorellis\",\"version\":\"" VANT_VERSION
        "\",\"rules\":[";
    bool firstRule = true;
    for (const Rule& r : kRules) {
      if (!firstRule) head.push_back(',');
      firstRule = false;
      head.append("{\"id\":\"");
      head.append(r.id);
      head.append("\",\"shortDescription\":{\"text\":\"");
      head.append(r.text);
      head.append("\"}}");
    }
    head.append("]}},\"results\":[");
    s_.out.Append(head);
  }

  // One result of the file being reported; region: its region's JSON member, or empty.
  void Result(std::string_view rule, std::string_view level, std::string_view region,
              std::string_view text) {
    std::string line = anyResult_ ? ",\n" : "\n";
    anyResult_ = true;
    line.append("{\"ruleId\":\"");
    line.append(rule);
    line.append("\",\"level\":\"");
    line.append(level);
    line.append("\",\"locations\":[");
    line.append(location_);
    line.append(region);
    line.append("}}],\"message\":{\"text\":");
    AppendJsonString(line, text);
    line.append("}}");
    s_.out.Append(line);
  }

  ReportStreams s_;
  ProblemLines lines_;
  bool begun_ = false;
  bool anyResult_ = false; // a result has been written: the next one is after a comma
  std::string location_;   // the file's location, up to its region
  std::string first_;      // a problem line's result up to its line number
};

} // namespace

std::unique_ptr<ReportWriter> MakeSarifWriter(const ReportStreams& streams) {
  return std::make_unique<SarifWriter>(streams);
}

} // namespace vant

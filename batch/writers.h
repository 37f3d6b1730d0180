// The writers of the report's formats, one a file, as MakeReportWriter chooses among them.
#pragma once

#include <memory>

#include "batch/report_writer.h"

namespace vant {

std::unique_ptr<ReportWriter> MakeGnuWriter(const ReportStreams& streams, bool quiet, bool count);
std::unique_ptr<ReportWriter> MakeJsonWriter(const ReportStreams& streams, bool count);
std::unique_ptr<ReportWriter> MakeSarifWriter(const ReportStreams& streams);
std::unique_ptr<ReportWriter> MakeGithubWriter(const ReportStreams& streams, bool count);

// A writer that writes nothing: the machine-readable formats under -q.
std::unique_ptr<ReportWriter> MakeSilentWriter();

// What a problem line says in words, after its number: "3 commas: remove 1".
void AppendProblemWords(std::string& text, int commas);
// A line too long, in words: "line too long (32767 characters or more)".
void AppendTooLongWords(std::string& text);

} // namespace vant

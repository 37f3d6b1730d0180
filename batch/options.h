// The command line of the batch form: its options, its files and its usage text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/report_writer.h"

namespace vant {

struct BatchOptions {
  enum class Action { kCheck, kHelp, kVersion, kUsageError };
  Action action = Action::kCheck; // what the command line asks for
  bool quiet = false;             // -q, --quiet, --silent: nothing on standard output
  bool count = false;             // -c, --count: only each file's summary
  std::int64_t maxCount = 0;      // -m, --max-count: stop a file after this many; 0: never
  ReportFormat format = ReportFormat::kGnu; // --format
  // --color: when the GNU form is coloured.
  enum class Color { kAuto, kAlways, kNever };
  Color color = Color::kAuto;
  // In the order given, the caller's own strings; "-" is standard input.
  std::vector<const char*> files;
  std::string error; // for kUsageError: the one-line complaint
};

// Reads the arguments after the program's name (at least one) as the C library's getopt_long
// reads them: long options may be cut to any unique beginning (--vers), and so may the values
// of --format and --color (--format=j); options may stand before, between or after the files up
// to "--" (only before the first file when POSIXLY_CORRECT is set), and a lone "-" is a file.
// The first --help or --version, or the first wrong option, decides, in the order given.
// forTerminal: the complaint goes to a terminal, so an argument quoted in it is shown as
// NameForTerminal shows it.
// args: the caller's strings, which outlive the options (a command line of many thousand files
// is common, and is not copied).
BatchOptions ParseBatchOptions(std::span<char* const> args, bool forTerminal);

// Whether the GNU form is coloured on a stream: always, never, or (auto) where the stream is a
// terminal and neither NO_COLOR (set and not empty) nor TERM=dumb says otherwise.
bool ColorOn(BatchOptions::Color when, bool terminal);

// The text of --help.
std::string_view BatchUsage();
// The line after a usage error.
std::string_view BatchUsageHint();
// The text of --version: the version, the copyright and the licence.
std::string_view BatchVersion();

} // namespace vant

// The command line of the batch form: its options, its files and its usage text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vant {

struct BatchOptions {
  enum class Action { kCheck, kHelp, kVersion, kUsageError };
  Action action = Action::kCheck; // what the command line asks for
  bool quiet = false;             // -q, --quiet, --silent: nothing on standard output
  std::vector<std::string> files; // in the order given; "-" is standard input
  std::string error;              // for kUsageError: the one-line complaint
};

// Reads the arguments after the program's name (at least one) as the C library's getopt_long
// reads them: long options may be cut to any unique beginning (--vers), options may stand
// before, between or after the files up to "--" (only before the first file when
// POSIXLY_CORRECT is set), and a lone "-" is a file. The first --help or --version, or the
// first wrong option, decides, in the order given. forTerminal: the complaint goes to a
// terminal, so an argument quoted in it is shown as NameForTerminal shows it.
BatchOptions ParseBatchOptions(const std::vector<std::string_view>& args, bool forTerminal);

// The text of --help.
std::string_view BatchUsage();
// The line after a usage error.
std::string_view BatchUsageHint();
// The text of --version: the version, the copyright and the licence.
std::string_view BatchVersion();

} // namespace vant

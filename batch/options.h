// The command line of the batch form: its options, its files and its usage text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vant {

struct BatchOptions {
  enum class Action { kCheck, kHelp, kVersion, kUsageError };
  Action action = Action::kCheck;
  bool quiet = false;             // -q: nothing on standard output
  std::vector<std::string> files; // in the order given; "-" is standard input
  std::string error;              // for kUsageError: the one-line complaint
};

// Reads the arguments after the program's name (at least one). Options are taken up to "--";
// a lone "-" is a file. The first --help or --version, or the first wrong option, decides.
BatchOptions ParseBatchOptions(const std::vector<std::string_view>& args);

// The text of --help.
std::string_view BatchUsage();
// The line after a usage error.
std::string_view BatchUsageHint();
// The text of --version.
std::string_view BatchVersion();

} // namespace vant

/*
 * Sorts the arguments into options and file names in one pass from left to right, and holds the
 * fixed texts. Options and files may be mixed until "--". Help, version and an unknown option
 * return from inside the loop, so the arguments after them go unread.
 */
#include "batch/options.h"

namespace vant {

BatchOptions ParseBatchOptions(const std::vector<std::string_view>& args) {
  BatchOptions out;
  bool optionsEnded = false;
  for (const std::string_view arg : args) {
    // An empty argument is taken as a file name, which also keeps front() off an empty string;
    // opening it fails later like any missing file.
    if (optionsEnded || arg == "-" || arg.empty() || arg.front() != '-') {
      out.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      // Just the first "--" is swallowed: in "-- -- -q" the second one and "-q" are both files.
      optionsEnded = true;
    } else if (arg == "-q") {
      out.quiet = true;
    } else if (arg == "--help") {
      out.action = BatchOptions::Action::kHelp;
      return out;
    } else if (arg == "--version") {
      out.action = BatchOptions::Action::kVersion;
      return out;
    } else {
      // Short options cannot be run together, so "-qq" ends up here.
      out.action = BatchOptions::Action::kUsageError;
      out.error = "unknown option '" + std::string(arg) + "'";
      return out;
    }
  }
  // Reached by "-q" alone, for example, which would otherwise end with status 0 having checked
  // nothing.
  if (out.files.empty()) {
    out.action = BatchOptions::Action::kUsageError;
    out.error = "no file to check";
  }
  return out;
}

std::string_view BatchUsage() {
  return "Usage: vantorellis\n"
         "  or:  vantorellis [-q] [--] FILE...\n"
         "Check catalogue files: a line is well formed when it holds exactly two commas.\n"
         "\n"
         "With no arguments, the interactive checker asks for a name on an 80 x 25 screen.\n"
         "With FILE arguments, each FILE is checked in turn: one line per problem line,\n"
         "FILE:LINE: MESSAGE, then a summary line per file. FILE - is standard input.\n"
         "\n"
         "  -q         print nothing on standard output; only the exit status tells\n"
         "  --help     show this help and exit\n"
         "  --version  show the version and exit\n"
         "  --         end the options; every later argument is a FILE\n"
         "\n"
         "Exit status: 0 if every FILE is clean, 1 if a problem line was found, 2 if a FILE\n"
         "could not be read, a line was too long or an option was wrong (2 wins over 1).\n";
}

std::string_view BatchUsageHint() {
  return "Try 'vantorellis --help' for more information.\n";
}

std::string_view BatchVersion() {
  return "vantorellis 1.0\n";
}

} // namespace vant

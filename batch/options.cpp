#include "batch/options.h"

#include <getopt.h>

#include "batch/terminal_name.h"

// The build defines these from the project's version and its LICENSE file.
#ifndef VANT_VERSION
#error "VANT_VERSION is defined by the build"
#endif

namespace vant {

namespace {

// getopt_long's codes for the long options: each its own, so that a complaint can name it.
enum LongCode : int { kQuietCode = 256, kSilentCode, kHelpCode, kVersionCode };

constexpr option kLongOptions[] = {
    {"quiet", no_argument, nullptr, kQuietCode},
    {"silent", no_argument, nullptr, kSilentCode},
    {"help", no_argument, nullptr, kHelpCode},
    {"version", no_argument, nullptr, kVersionCode},
    {nullptr, 0, nullptr, 0},
};

// The complaint about the option that getopt_long refused, in the C library's words: `code` is
// its optopt and `arg` the argument it stood in.
std::string Complaint(int code, std::string_view arg, bool forTerminal) {
  if (code == 0) return "unrecognized option '" + NameOnStream(arg, forTerminal) + "'";
  for (const option& o : kLongOptions) {
    if (o.name != nullptr && o.val == code) {
      return std::string("option '--") + o.name + "' doesn't allow an argument";
    }
  }
  const char c = static_cast<char>(code);
  return "invalid option -- '" + NameOnStream(std::string_view(&c, 1), forTerminal) + "'";
}

} // namespace

BatchOptions ParseBatchOptions(const std::vector<std::string_view>& args, bool forTerminal) {
  // getopt_long takes a writable argv, which it reorders; the program's name comes first.
  std::vector<std::string> text{"vantorellis"};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(text.size() + 1);
  for (std::string& t : text) argv.push_back(t.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(text.size());

  BatchOptions out;
  // 0, not 1: the C library starts afresh, POSIXLY_CORRECT looked at again included.
  optind = 0;
  opterr = 0;
  int c = 0;
  while ((c = ::getopt_long(argc, argv.data(), "q", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'q':
      case kQuietCode:
      case kSilentCode:
        out.quiet = true;
        break;
      case kHelpCode:
        out.action = BatchOptions::Action::kHelp;
        return out;
      case kVersionCode:
        out.action = BatchOptions::Action::kVersion;
        return out;
      default:
        out.action = BatchOptions::Action::kUsageError;
        out.error = Complaint(optopt, argv[static_cast<std::size_t>(optind - 1)], forTerminal);
        return out;
    }
  }
  for (int k = optind; k < argc; ++k) out.files.emplace_back(argv[static_cast<std::size_t>(k)]);
  if (out.files.empty()) {
    out.action = BatchOptions::Action::kUsageError;
    out.error = "no file to check";
  }
  return out;
}

std::string_view BatchUsage() {
  return "Usage: vantorellis\n"
         "  or:  vantorellis [OPTION]... [--] FILE...\n"
         "Check catalogue files: a line is well formed when it holds exactly two commas.\n"
         "\n"
         "With no arguments, the interactive checker asks for a name on an 80 x 25 screen.\n"
         "With FILE arguments, each FILE is checked in turn: one line per problem line,\n"
         "FILE:LINE: MESSAGE, then a summary line per file. FILE - is standard input.\n"
         "Options may come before or after the FILEs; every argument after -- is a FILE.\n"
         "In scripts, write 'vantorellis -- FILE...': an empty list of FILEs is then an\n"
         "error, not the interactive checker.\n"
         "\n"
         "  -q, --quiet, --silent  nothing on standard output; the exit status tells\n"
         "      --help             show this help and exit\n"
         "      --version          show the version and the licence and exit\n"
         "\n"
         "Exit status: 0 if every FILE is clean, 1 if a problem line was found, 2 if a FILE\n"
         "could not be read, a line was too long, the output could not be written or an\n"
         "option was wrong (2 wins over 1).\n";
}

std::string_view BatchUsageHint() {
  return "Try 'vantorellis --help' for more information.\n";
}

std::string_view BatchVersion() {
  return "vantorellis " VANT_VERSION
         "\n"
         "Copyright (C) " VANT_COPYRIGHT
         "\n"
         "License " VANT_LICENSE ": " VANT_LICENSE_TITLE " <https://spdx.org/licenses/" VANT_LICENSE
         ".html>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

} // namespace vant

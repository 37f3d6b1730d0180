/*
 * Turns the arguments of a batch run into a BatchOptions value, and holds the help and version
 * texts and the choice of colour. ParseBatchOptions lets getopt_long walk a copy of the arguments,
 * with Match and ReadCount reading the values; the first refusal, --help or --version ends the
 * walk. A refusal comes back as kUsageError with its text in error, and nothing is printed here.
 * The walk uses getopt's process-wide variables, so two threads must not parse at once.
 */
#include "batch/options.h"

#include <getopt.h>

#include <cstdlib>

#include "batch/terminal_name.h"

// The build defines these from the project's version and its LICENSE file.
#ifndef VANT_VERSION
#error "VANT_VERSION is defined by the build"
#endif

namespace vant {

namespace {

// getopt_long's codes for the long options: each its own, so that a complaint can name it.
enum LongCode : int {
  // Starts above the value of any byte, so a long option's code can't be taken for a short letter
  // such as 'q', nor in Complaint for an unknown letter.
  kQuietCode = 256,
  kSilentCode,
  kHelpCode,
  kVersionCode,
  kCountCode,
  kMaxCountCode,
  kFormatCode,
  kColorCode,
};

// quiet and silent have codes of their own so that Complaint can name the one typed. color and
// colour can share one: with the same code and argument kind, --col is not ambiguous to
// getopt_long, and an optional argument is never refused.
constexpr option kLongOptions[] = {
    {"quiet", no_argument, nullptr, kQuietCode},
    {"silent", no_argument, nullptr, kSilentCode},
    {"count", no_argument, nullptr, kCountCode},
    {"max-count", required_argument, nullptr, kMaxCountCode},
    {"format", required_argument, nullptr, kFormatCode},
    {"color", optional_argument, nullptr, kColorCode},
    {"colour", optional_argument, nullptr, kColorCode},
    {"help", no_argument, nullptr, kHelpCode},
    {"version", no_argument, nullptr, kVersionCode},
    {nullptr, 0, nullptr, 0},
};

// The values an option takes, matched as argmatch matches them: in full, or by a beginning that
// only one of them has.
template <typename Value>
struct Choice {
  std::string_view name;
  Value value;
};

// Null means no match or an ambiguous one, and ambiguous tells which. Among the formats "j" gives
// json, while "g" fits both gnu and github and is ambiguous; among the colours "n" fits never, no
// and none, which share kNever, so it is accepted. An empty value matches nothing.
template <typename Value, std::size_t N>
const Choice<Value>* Match(std::string_view given, const Choice<Value> (&choices)[N],
                           bool& ambiguous) {
  const Choice<Value>* found = nullptr;
  ambiguous = false;
  for (const Choice<Value>& c : choices) {
    if (c.name == given) return &c;
    if (!given.empty() && c.name.starts_with(given)) {
      // Two names for the same value are not two choices.
      if (found != nullptr && found->value != c.value) ambiguous = true;
      if (found == nullptr) found = &c;
    }
  }
  return ambiguous ? nullptr : found;
}

constexpr Choice<ReportFormat> kFormats[] = {
    {"gnu", ReportFormat::kGnu},
    {"json", ReportFormat::kJson},
    {"sarif", ReportFormat::kSarif},
    {"github", ReportFormat::kGithub},
};
// Names of one value must stay next to each other, because BadChoice starts a new line whenever
// the value differs from the one before.
constexpr Choice<BatchOptions::Color> kColors[] = {
    {"always", BatchOptions::Color::kAlways}, {"yes", BatchOptions::Color::kAlways},
    {"force", BatchOptions::Color::kAlways},  {"never", BatchOptions::Color::kNever},
    {"no", BatchOptions::Color::kNever},      {"none", BatchOptions::Color::kNever},
    {"auto", BatchOptions::Color::kAuto},     {"tty", BatchOptions::Color::kAuto},
    {"if-tty", BatchOptions::Color::kAuto},
};

// The complaint about a value of an option that is none of its choices, as argmatch words it.
template <typename Value, std::size_t N>
std::string BadChoice(std::string_view option, std::string_view given, bool ambiguous,
                      const Choice<Value> (&choices)[N], bool forTerminal) {
  std::string text = ambiguous ? "ambiguous argument '" : "invalid argument '";
  text.append(NameOnStream(given, forTerminal));
  text.append("' for '--");
  text.append(option);
  text.append("'\nValid arguments are:");
  // The names of one value on one line, as argmatch lists them.
  for (std::size_t k = 0; k < N; ++k) {
    // For kColors the first line becomes 'always', 'yes', 'force', since the second and third
    // entries repeat the value before them.
    const bool sameAsBefore = k > 0 && choices[k].value == choices[k - 1].value;
    text.append(sameAsBefore ? ", '" : "\n  - '");
    text.append(choices[k].name);
    text.push_back('\'');
  }
  return text;
}

// The number of --max-count: 1 or more, in decimal; false for anything else.
bool ReadCount(std::string_view text, std::int64_t& n) {
  // Eighteen digits reach at most 999999999999999999, which an int64_t holds, so the sum below
  // can't overflow. Leading zeros count towards the length.
  if (text.empty() || text.size() > 18) return false;
  n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  // Zero is refused because in maxCount it stands for no limit.
  return n > 0;
}

// The complaint about the option that getopt_long refused, in the C library's words: `code` is
// its optopt and `arg` the argument it stood in.
std::string Complaint(int code, std::string_view arg, bool forTerminal) {
  // The C library leaves optopt at 0 both for an unknown long option and for an ambiguous one, so
  // the table is searched again to tell them apart: --co fits count, color and colour and is
  // ambiguous.
  if (code == 0) {
    // A beginning that more than one long option has.
    const std::string_view given = arg.substr(0, arg.find('='));
    std::string possible;
    int matches = 0;
    if (given.starts_with("--") && given.size() > 2) {
      for (const option& o : kLongOptions) {
        if (o.name == nullptr || !std::string_view(o.name).starts_with(given.substr(2))) continue;
        ++matches;
        possible.append(" '--");
        possible.append(o.name);
        possible.push_back('\'');
      }
    }
    if (matches > 1) {
      return "option '" + NameOnStream(given, forTerminal) +
             "' is ambiguous; possibilities:" + possible;
    }
    return "unrecognized option '" + NameOnStream(arg, forTerminal) + "'";
  }
  // A code from the table means a known option with a wrong argument: missing where one is
  // required, or given where none is taken, as in --quiet=1. The name is the table's, so a
  // shortened --max is reported as --max-count.
  for (const option& o : kLongOptions) {
    if (o.name != nullptr && o.val == code) {
      return std::string("option '--") + o.name +
             (o.has_arg == required_argument ? "' requires an argument"
                                             : "' doesn't allow an argument");
    }
  }
  // m is the one short option with an argument, so here the code can only mean that the argument
  // is missing.
  if (code == 'm') return "option requires an argument -- 'm'";
  const char c = static_cast<char>(code);
  return "invalid option -- '" + NameOnStream(std::string_view(&c, 1), forTerminal) + "'";
}

} // namespace

// Gathers the options in one pass and checks afterwards what depends on several of them. When an
// option is repeated the last value stands: -m 5 -m 3 gives 3. After a refusal the fields set so
// far keep their values, so action must be looked at first.
BatchOptions ParseBatchOptions(std::span<char* const> args, bool forTerminal) {
  // getopt_long reorders the array it is given (never the strings), so it gets a copy of the
  // caller's; the program's name comes first.
  static char name[] = "vantorellis";
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(name);
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);

  BatchOptions out;
  // 0, not 1: the C library starts afresh, POSIXLY_CORRECT looked at again included.
  optind = 0;
  // Keeps the library from printing its own messages, which Complaint words instead.
  opterr = 0;
  int c = 0;
  auto refuse = [&](std::string complaint) {
    out.action = BatchOptions::Action::kUsageError;
    out.error = std::move(complaint);
    return out;
  };
  while ((c = ::getopt_long(argc, argv.data(), "qcm:", kLongOptions, nullptr)) != -1) {
    bool ambiguous = false;
    switch (c) {
      case 'q':
      case kQuietCode:
      case kSilentCode:
        out.quiet = true;
        break;
      case 'c':
      case kCountCode:
        out.count = true;
        break;
      case 'm':
      case kMaxCountCode:
        if (!ReadCount(optarg, out.maxCount)) {
          return refuse("invalid max count '" + NameOnStream(optarg, forTerminal) +
                        "': a number of problem lines, 1 or more");
        }
        break;
      case kFormatCode:
        if (const auto* f = Match(optarg, kFormats, ambiguous)) {
          out.format = f->value;
        } else {
          return refuse(BadChoice("format", optarg, ambiguous, kFormats, forTerminal));
        }
        break;
      case kColorCode:
        // An optional argument has to be joined by '=': in --color always, optarg is null and
        // "always" is taken as a file.
        if (optarg == nullptr) {
          out.color = BatchOptions::Color::kAuto;
        } else if (const auto* k = Match(optarg, kColors, ambiguous)) {
          out.color = k->value;
        } else {
          return refuse(BadChoice("color", optarg, ambiguous, kColors, forTerminal));
        }
        break;
      // Returns before the files are looked at, so --help needs none, and a wrong option after it
      // goes unreported.
      case kHelpCode:
        out.action = BatchOptions::Action::kHelp;
        return out;
      case kVersionCode:
        out.action = BatchOptions::Action::kVersion;
        return out;
      default:
        out.action = BatchOptions::Action::kUsageError;
        // getopt_long has already stepped past an unknown or ambiguous long option, so it stands
        // at optind - 1. For other codes Complaint doesn't use this argument.
        out.error = Complaint(optopt, argv[static_cast<std::size_t>(optind - 1)], forTerminal);
        return out;
    }
  }
  // By now the files stand behind the options, from optind on. The pointers are copied because
  // argv ends with this function; the strings are the caller's.
  out.files.assign(argv.begin() + optind, argv.begin() + argc);
  if (out.files.empty()) return refuse("no file to check");
  // A SARIF log holds results, not counts.
  if (out.count && out.format == ReportFormat::kSarif) {
    // This waits until after the loop, since --count and --format may come in either order and a
    // later --format replaces an earlier one.
    return refuse("option '--count' cannot be used with --format=sarif");
  }
  return out;
}

// The text is written by hand, so a change to the options, the formats or their defaults has to be
// made here too.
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
         "  -c, --count            only each FILE's summary line (and, for two FILEs or\n"
         "                         more, a line of totals)\n"
         "  -m, --max-count=N      stop reading a FILE after its N-th problem line\n"
         "      --format=FORMAT    the report's form: gnu (the default: FILE:LINE: lines),\n"
         "                         json (JSON Lines), sarif (a SARIF 2.1.0 log) or github\n"
         "                         (GitHub Actions workflow commands); in json, sarif\n"
         "                         and github, errors and notes go to standard output too\n"
         "      --color[=WHEN]     colour the gnu form's names, line numbers and fixes:\n"
         "                         WHEN is auto (the default: on a terminal, unless\n"
         "                         NO_COLOR is set or TERM=dumb), always or never\n"
         "      --help             show this help and exit\n"
         "      --version          show the version and the licence and exit\n"
         "\n"
         "Exit status: 0 if every FILE is clean, 1 if a problem line was found, 2 if a FILE\n"
         "could not be read, a line was too long, the output could not be written or an\n"
         "option was wrong (2 wins over 1).\n";
}

// An explicit choice ignores both the terminal and the environment. Under kAuto an unset TERM on a
// terminal still allows colour.
bool ColorOn(BatchOptions::Color when, bool terminal) {
  if (when != BatchOptions::Color::kAuto) return when == BatchOptions::Color::kAlways;
  if (!terminal) return false;
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && noColor[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

std::string_view BatchUsageHint() {
  return "Try 'vantorellis --help' for more information.\n";
}

// The macros must expand to string literals, because neighbouring literals are joined into one
// text at compile time.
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

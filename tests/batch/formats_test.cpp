// The batch form's report formats on the real binary, each read by the client that users run
// it with: JSON Lines by python3-jsonschema against the schema that ships with the package and by
// jq as the manual uses it, SARIF by the SARIF Multitool, workflow commands as GitHub's runner
// reads them; and -c, -m and --color as grep's users expect them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/batch/batch_fixture.h"

namespace {

using namespace std::string_literals;
using nlohmann::json;

// The lines of text.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The JSON objects of a report in JSON Lines.
std::vector<json> ObjectsOf(const std::string& report) {
  std::vector<json> objects;
  for (const std::string& line : LinesOf(report)) objects.push_back(json::parse(line));
  return objects;
}

std::string Base64Decoded(const std::string& text) {
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    bits = bits << 6 | static_cast<unsigned>(kDigits.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// A file's name as the report's objects give it: its bytes where they are not UTF-8.
std::string NameOf(const json& object) {
  if (object.contains("file_bytes")) return Base64Decoded(object.at("file_bytes"));
  return object.at("file").get<std::string>();
}

// A name as the notes' commands of the machine-readable formats name it, for the names of these
// tests, whose only odd bytes are ones that are not UTF-8: in $'...', each such byte in octal.
std::string QuotedForTerminal(const std::string& name) {
  std::string out = "$'";
  for (std::size_t at = 0; at < name.size(); ++at) {
    const auto b = static_cast<unsigned char>(name[at]);
    const bool utf8 = b >= 0xC2 && b <= 0xDF && at + 1 < name.size() &&
                      (static_cast<unsigned char>(name[at + 1]) & 0xC0) == 0x80;
    if (utf8) {
      out += name.substr(at, 2);
      ++at;
    } else if (b >= 0x80) {
      out += "\\" + std::to_string(b >> 6) + std::to_string((b >> 3) & 7) + std::to_string(b & 7);
    } else {
      if (b == '\'' || b == '\\') out += "\\";
      out.push_back(static_cast<char>(b));
    }
  }
  return out + "'";
}

// The GNU form's standard output and standard error that a JSON report stands for, line for
// line: what the two forms say must be the same. (Where a name is not UTF-8, the JSON notes'
// commands quote it in $'...', the GNU form's to a pipe in '...', which is put back here.)
std::pair<std::string, std::string> GnuOf(const std::vector<json>& objects) {
  std::string out;
  std::string err;
  for (const json& o : objects) {
    const std::string type = o.at("type");
    if (type == "total") {
      const std::int64_t lines = o.at("lines");
      const std::int64_t problems = o.at("problems");
      out += "total: " + std::to_string(lines) + (lines == 1 ? " line, " : " lines, ") +
             (problems == 0 ? "OK"
                            : std::to_string(problems) +
                                  (problems == 1 ? " problem line" : " problem lines")) +
             "\n";
      continue;
    }
    const std::string name = NameOf(o);
    if (type == "problem") {
      out += name + ":" + std::to_string(o.at("line").get<std::int64_t>()) + ": " +
             o.at("message").get<std::string>() + "\n";
    } else if (type == "note") {
      std::string message = o.at("message");
      if (o.contains("file_bytes")) {
        const std::string quoted = QuotedForTerminal(name);
        for (std::size_t at; (at = message.find(quoted)) != std::string::npos;) {
          message.replace(at, quoted.size(), "'" + name + "'");
        }
      }
      err += name + ": note: " + message + "\n";
    } else if (o.at("status") == "error") {
      err += "vantorellis: " + name + ": " + o.at("error").at("message").get<std::string>() + "\n";
    } else if (o.at("status") == "too-long") {
      out += name + ":" + std::to_string(o.at("line").get<std::int64_t>()) +
             ": line too long (32767 characters or more)\n";
    } else if (o.at("status") == "stopped") {
      const std::int64_t problems = o.at("problems");
      const std::int64_t lines = o.at("lines");
      out += name + ": stopped after " + std::to_string(problems) +
             (problems == 1 ? " problem line" : " problem lines") + " in the first " +
             std::to_string(lines) + (lines == 1 ? " line" : " lines") +
             " (--max-count=" + std::to_string(o.at("max_count").get<std::int64_t>()) + ")\n";
    } else {
      const std::int64_t lines = o.at("lines");
      const std::int64_t problems = o.at("problems");
      out += name + ": " + std::to_string(lines) + (lines == 1 ? " line, " : " lines, ") +
             (problems == 0 ? "OK"
                            : std::to_string(problems) +
                                  (problems == 1 ? " problem line" : " problem lines")) +
             "\n";
    }
  }
  return {out, err};
}

// Random catalogues of every kind the report speaks of: good and problem lines, CR LF and lone
// LF ends, NULs, a Ctrl-Z, a byte-order mark, a compressor's magic, a line too long.
std::string RandomFile(std::mt19937& rng) {
  const auto kind = rng() % 10;
  if (kind == 0) return "\x1F\x8B\x08\x00\x01,\x02"s;
  if (kind == 1) return std::string(33000, 'x') + "\r\na,b\r\n";
  std::string bytes = kind == 2 ? "\xEF\xBB\xBF" : "";
  const int lines = static_cast<int>(rng() % 40);
  for (int k = 0; k < lines; ++k) {
    const int commas = rng() % 3 == 0 ? static_cast<int>(rng() % 6) : 2;
    std::string line = "ab";
    for (int c = 0; c < commas; ++c) line += ",cd";
    if (rng() % 20 == 0) line += std::string(1, '\0');
    bytes += line + (kind == 3 && rng() % 2 == 0 ? "\n" : "\r\n");
  }
  if (kind == 4) bytes.insert(bytes.size() / 2, "\x1a");
  return bytes;
}

// Names with blanks, quotes, a percent sign, non-ASCII UTF-8 and bytes that are not UTF-8.
const std::string kOddNames[] = {"plain.cat",       "with blank.cat", "it's.cat",
                                 "caf\xC3\xA9.cat", "lat\xE9.cat",    "100%, a:b.cat"};

class Formats : public Batch {
 protected:
  // Every line of a report held to the schema that ships with the package, by the validator
  // of python3-jsonschema: an empty text, or what is wrong.
  std::string SchemaErrors(const std::string& report) {
    Write("report.jsonl", report);
    const std::string script = Path("validate.py");
    Write("validate.py",
          "import json, sys, jsonschema\n"
          "schema = json.load(open(sys.argv[1]))\n"
          "jsonschema.Draft202012Validator.check_schema(schema)\n"
          "v = jsonschema.Draft202012Validator(schema)\n"
          "for n, line in enumerate(open(sys.argv[2], encoding='utf-8'), 1):\n"
          "    for e in v.iter_errors(json.loads(line)):\n"
          "        print(n, e.message)\n");
    Call call;
    call.prefix = {"/usr/bin/python3", script,
                   VANT_SOURCE_DIR "/docs/vantorellis-report.schema.json", Path("report.jsonl")};
    const Outcome o = RunCommand(call);
    return o.status == 0 ? o.out : "validator status " + std::to_string(o.status) + ": " + o.err;
  }

  // Runs a command that is not the program (call.prefix is the whole command line).
  Outcome RunCommand(Call call) {
    call.binary = call.prefix.front();
    call.prefix.erase(call.prefix.begin());
    std::vector<std::string> args = call.prefix;
    call.prefix.clear();
    args.insert(args.end(), call.args.begin(), call.args.end());
    call.args = args;
    return Run(call);
  }

  // A shell command line, run in the scratch folder.
  Outcome Shell(const std::string& command) {
    Call call;
    call.binary = "/bin/bash";
    call.args = {"-c", command};
    call.env = {"PATH=" + std::filesystem::path(VANT_BINARY).parent_path().string() + ":" +
                std::getenv("PATH")};
    return Run(call);
  }
};

// Random reports: every line of the JSON form valid by the schema, and saying what the GNU form
// of the same run says, line for line, both streams, with the same exit status; the notes and
// the files' errors on standard output with the rest.
TEST_F(Formats, JsonLinesHoldToTheSchemaAndSayWhatTheGnuFormSays) {
  std::mt19937 rng(31);
  std::string everything;
  int kinds = 0;
  std::set<std::string> types;
  std::set<std::string> statuses;
  for (int round = 0; round < 25; ++round) {
    std::vector<std::string> args;
    const int files = 1 + static_cast<int>(rng() % 5);
    for (int f = 0; f < files; ++f) {
      const std::string name =
          std::to_string(round) + "-" + kOddNames[rng() % std::size(kOddNames)];
      switch (rng() % 8) {
        case 0:
          args.push_back("missing-" + name);
          break;
        case 1:
          std::filesystem::create_directory(Path("dir-" + name));
          args.push_back("dir-" + name);
          break;
        default:
          Write(name, RandomFile(rng));
          args.push_back(name);
      }
    }
    std::vector<std::string> options;
    if (round % 5 == 1) options.push_back("-c");
    if (round % 7 == 2) options.push_back("--max-count=" + std::to_string(1 + rng() % 3));
    Call gnu;
    gnu.args = options;
    gnu.args.push_back("--");
    gnu.args.insert(gnu.args.end(), args.begin(), args.end());
    const Outcome g = Run(gnu);
    Call asJson = gnu;
    asJson.args.insert(asJson.args.begin(), "--format=json");
    const Outcome j = Run(asJson);
    SCOPED_TRACE(round);
    EXPECT_EQ(g.status, j.status);
    EXPECT_EQ("", j.err);
    const std::vector<json> objects = ObjectsOf(j.out);
    const auto [out, err] = GnuOf(objects);
    EXPECT_EQ(g.out, out);
    EXPECT_EQ(g.err, err);
    for (const json& o : objects) {
      types.insert(o.at("type"));
      if (o.contains("status")) statuses.insert(o.at("status"));
      if (o.contains("kind")) ++kinds;
    }
    everything += j.out;
  }
  EXPECT_EQ("", SchemaErrors(everything));
  // The rounds reach every type and every way a file ends, or they show little.
  EXPECT_EQ((std::set<std::string>{"problem", "file", "note", "total"}), types);
  EXPECT_EQ((std::set<std::string>{"clean", "problems", "stopped", "too-long", "error"}), statuses);
  EXPECT_GT(kinds, 5);
}

// The schema is no check that cannot fail: objects that break it are found.
TEST_F(Formats, TheSchemaRefusesWhatTheReportMustNotHold) {
  const std::string cases[] = {
      R"({"type":"problem","file":"a","line":0,"commas":3,"surplus":1,"message":"x"})",
      R"({"type":"problem","file":"a","line":1,"commas":2,"surplus":0,"message":"x"})",
      R"({"type":"file","file":"a","lines":1,"problems":0,"status":"too-long"})",
      R"({"type":"file","file":"a","lines":1,"problems":1,"status":"clean"})",
      R"({"type":"file","file":"a","lines":0,"problems":0,"status":"error","error":{"message":"x","errno":"nope"}})",
      R"({"type":"note","file":"a","kind":"other","message":"x"})",
      R"({"type":"total","files":1,"lines":1})",
      R"({"type":"problem","file":"a","file_bytes":"***","line":1,"commas":3,"surplus":1,"message":"x"})",
  };
  for (const std::string& c : cases) EXPECT_NE("", SchemaErrors(c + "\n")) << c;
}

// A name that is not UTF-8 keeps its bytes: "file" is valid UTF-8, "file_bytes" the name itself.
TEST_F(Formats, ANameThatIsNotUtf8KeepsItsBytes) {
  const std::string names[] = {"lat\xE9.cat", "\xE2\x82.cat", "\xC0\xAE.cat", "ok\xC3\xA9.cat"};
  for (const std::string& name : names) {
    Write(name, "a,b\r\n");
    const Outcome o = Run({"--format=json", "--", name});
    const std::vector<json> objects = ObjectsOf(o.out);
    ASSERT_EQ(2u, objects.size()) << o.out;
    for (const json& object : objects) {
      EXPECT_EQ(name, NameOf(object));
      EXPECT_EQ(name == "ok\xC3\xA9.cat", !object.contains("file_bytes"));
    }
  }
}

// The jq lines of the manual page work as written: each shown with the output that it gives on
// the example catalogue, run here as a shell runs it.
TEST_F(Formats, TheManualsJqLinesWorkAsWritten) {
  std::ifstream manual(VANT_SOURCE_DIR "/docs/vantorellis.1");
  std::stringstream page;
  page << manual.rdbuf();
  const std::string text = page.str();
  // In the manual: ".\" jq" above an example, then "$ COMMAND" and the lines it writes, up to .EE.
  const std::regex example(R"(\.\\\" jq\n\.EX\n\$ ([^\n]*)\n((?:[^\n]*\n)*?)\.EE)");
  std::filesystem::copy_file(VANT_SOURCE_DIR "/examples/dir.cat", Path("dir.cat"));
  Write("lf.cat", "a,b,c\nd,e,f\n");
  int found = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), example);
       it != std::sregex_iterator(); ++it) {
    ++found;
    // The page's escapes: \- a minus, \e a backslash, \(aq a quote.
    auto unescape = [](std::string s) {
      for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
               {"\\-", "-"}, {"\\(aq", "'"}, {"\\e", "\\"}, {"\\(dq", "\""}}) {
        for (std::size_t at; (at = s.find(from)) != std::string::npos;)
          s.replace(at, from.size(), to);
      }
      return s;
    };
    const std::string command = unescape((*it)[1].str());
    const std::string expected = unescape((*it)[2].str());
    ASSERT_NE(std::string::npos, command.find("jq")) << command;
    const Outcome o = Shell(command);
    EXPECT_EQ(expected, o.out) << command << "\n" << o.err;
  }
  EXPECT_GE(found, 3);
}

// The SARIF log of a run, by the SARIF Multitool that the test set installs (npm, at a pinned
// version): no result of level error in what it says, for clean files, problem files, a missing
// file, a line too long, standard input, notes, and names with blanks and non-ASCII bytes.
TEST_F(Formats, SarifLogsAreValidByTheMultitool) {
  const std::string tool = VANT_SOURCE_DIR "/build/npm/node_modules/.bin/sarif-multitool";
  ASSERT_TRUE(std::filesystem::exists(tool)) << "not installed: run tools/deps.sh test";
  Write("clean.cat", "a,b,c\r\n");
  Write("problems.cat", "a,b\r\nx,y,z,w\r\n\r\n");
  Write("long.cat", std::string(33000, 'y') + "\r\n");
  Write("with blank caf\xC3\xA9 %.cat", "a\nb\n");
  Write("lat\xE9.cat", "a,b,c\r\n\x1a,,\r\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int results;
  };
  const Case cases[] = {
      {"clean files", {"clean.cat", "clean.cat"}, 0},
      {"problem lines", {"problems.cat"}, 3},
      {"a missing file and a directory", {"missing.cat", "."}, 2},
      {"a line too long", {"long.cat"}, 1},
      {"blanks and non-ASCII bytes, notes", {"with blank caf\xC3\xA9 %.cat", "lat\xE9.cat"}, 3},
      {"standard input", {"-"}, 1},
      {"everything", {"clean.cat", "problems.cat", "missing.cat", "long.cat", "lat\xE9.cat"}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Call call;
    call.args = {"--format=sarif", "--"};
    call.args.insert(call.args.end(), c.args.begin(), c.args.end());
    call.stdinBytes = "a,b\r\n";
    const Outcome o = Run(call);
    EXPECT_EQ("", o.err);
    const json log = json::parse(o.out);
    ASSERT_EQ(static_cast<std::size_t>(c.results), log.at("runs").at(0).at("results").size());
    Write("run.sarif", o.out);
    Call validate;
    validate.prefix = {tool,    "validate",      Path("run.sarif"), "-o", Path("validation.sarif"),
                       "--log", "ForceOverwrite"};
    const Outcome v = RunCommand(validate);
    EXPECT_EQ(0, v.status) << v.out << v.err;
    std::ifstream in(Path("validation.sarif"));
    const json said = json::parse(in);
    for (const json& r : said.at("runs").at(0).value("results", json::array())) {
      EXPECT_NE("error", r.value("level", "warning")) << r.dump();
    }
  }
  // The location of each result: relative URIs percent-encoded, standard input described.
  Call call;
  call.args = {"--format=sarif", "--", "with blank caf\xC3\xA9 %.cat", "-"};
  call.stdinBytes = "a\r\n";
  const json log = json::parse(Run(call).out);
  const json& results = log.at("runs").at(0).at("results");
  EXPECT_EQ(
      "with%20blank%20caf%C3%A9%20%25.cat",
      results.at(0).at("locations").at(0).at("physicalLocation").at("artifactLocation").at("uri"));
  const json& stdinLocation =
      results.back().at("locations").at(0).at("physicalLocation").at("artifactLocation");
  EXPECT_FALSE(stdinLocation.contains("uri"));
  EXPECT_EQ("standard input", stdinLocation.at("description").at("text"));
  EXPECT_EQ("note", results.at(1).at("level"));
  EXPECT_EQ("note-lone-lf", results.at(1).at("ruleId"));
}

// A workflow command read back as the runner reads it: the command, its properties, its data,
// each unescaped.
struct Command {
  std::string name;
  std::map<std::string, std::string> properties;
  std::string data;
};

std::string Unescaped(std::string text) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"%0D", "\r"}, {"%0A", "\n"}, {"%3A", ":"}, {"%2C", ","}, {"%25", "%"}}) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

std::vector<Command> CommandsOf(const std::string& output) {
  std::vector<Command> commands;
  for (const std::string& line : LinesOf(output)) {
    if (!line.starts_with("::")) continue;
    const std::size_t end = line.find("::", 2);
    Command c;
    const std::string head = line.substr(2, end - 2);
    const std::size_t space = head.find(' ');
    c.name = head.substr(0, space);
    if (space != std::string::npos) {
      std::istringstream props(head.substr(space + 1));
      for (std::string p; std::getline(props, p, ',');) {
        const std::size_t eq = p.find('=');
        c.properties[p.substr(0, eq)] = Unescaped(p.substr(eq + 1));
      }
    }
    c.data = Unescaped(line.substr(end + 2));
    commands.push_back(c);
  }
  return commands;
}

// github: each problem line an error on its file and line, each note a notice, each file that
// cannot be read an error on its file, escaped so that the runner reads back the very name and
// text; the summaries plain lines that no name can turn into a command.
TEST_F(Formats, WorkflowCommandsAreEscapedAsTheRunnerReadsThem) {
  const std::string names[] = {"100%, a:b.cat", "two\nlines.cat", "::error file=x::boom.cat",
                               "cr\r.cat"};
  for (const std::string& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    Write(name, "a,b\r\nc\nd,e,f,g\r\n");
    const Outcome o = Run({"--format=github", "--", name, "missing " + name});
    EXPECT_EQ(2, o.status);
    EXPECT_EQ("", o.err);
    const std::vector<Command> commands = CommandsOf(o.out);
    ASSERT_EQ(4u, commands.size()) << o.out;
    EXPECT_EQ("error", commands[0].name);
    EXPECT_EQ(name, commands[0].properties.at("file"));
    EXPECT_EQ("1", commands[0].properties.at("line"));
    EXPECT_EQ("1 comma: add 1", commands[0].data);
    EXPECT_EQ("2", commands[1].properties.at("line"));
    EXPECT_EQ("notice", commands[2].name);
    EXPECT_EQ(name, commands[2].properties.at("file"));
    EXPECT_TRUE(commands[2].data.starts_with("1 lone LF in 1 line")) << commands[2].data;
    EXPECT_EQ("error", commands[3].name);
    EXPECT_EQ("missing " + name, commands[3].properties.at("file"));
    EXPECT_EQ("No such file or directory", commands[3].data);
    EXPECT_FALSE(commands[3].properties.contains("line"));
    // Every line is a command or the program's own summary.
    for (const std::string& line : LinesOf(o.out)) {
      EXPECT_TRUE(line.starts_with("::error ") || line.starts_with("::notice ") ||
                  line.starts_with("vantorellis: "))
          << line;
    }
  }
}

// In every format but gnu, the notes and the files' errors are on standard output; -q writes
// nothing at all; the exit status is the GNU form's; the first write error ends the run.
TEST_F(Formats, EveryFormatKeepsTheStatusQuietAndWriteErrors) {
  Write("good.cat", "a,b,c\r\n");
  Write("bad.cat", "a,b\r\n");
  Write("lf.cat", "a,b,c\n");
  const std::vector<std::vector<std::string>> runs = {
      {"good.cat"}, {"good.cat", "bad.cat"}, {"lf.cat"}, {"bad.cat", "missing.cat"}};
  for (const char* format : {"gnu", "json", "sarif", "github"}) {
    SCOPED_TRACE(format);
    for (const auto& files : runs) {
      Call call;
      call.args = {"--format="s + format, "--"};
      call.args.insert(call.args.end(), files.begin(), files.end());
      const Outcome o = Run(call);
      Call gnu;
      gnu.args = {"--"};
      gnu.args.insert(gnu.args.end(), files.begin(), files.end());
      EXPECT_EQ(Run(gnu).status, o.status);
      if (format != "gnu"s) {
        EXPECT_EQ("", o.err);
      }
      call.args.insert(call.args.begin(), "-q");
      const Outcome q = Run(call);
      EXPECT_EQ(o.status, q.status);
      EXPECT_EQ("", q.out);
      if (format != "gnu"s) {
        EXPECT_EQ("", q.err);
      }
    }
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    Call toFull;
    toFull.args = {"--format="s + format, "--", "bad.cat", "good.cat"};
    toFull.stdoutFd = full;
    const Outcome f = Run(toFull);
    ::close(full);
    EXPECT_EQ(2, f.status);
    EXPECT_EQ("vantorellis: write error: No space left on device\n", f.err);
  }
}

// --format's values may be cut as long options are; the wrong ones are refused as argmatch
// refuses them, and --count has no SARIF form.
TEST_F(Formats, TheFormatIsNamedAsALongOptionIs) {
  Write("bad.cat", "a,b\r\n");
  EXPECT_EQ(Run({"--format=json", "bad.cat"}).out, Run({"--form=j", "bad.cat"}).out);
  EXPECT_EQ(Run({"--format=github", "bad.cat"}).out, Run({"--format", "gi", "bad.cat"}).out);
  const Outcome bad = Run({"--format=xml", "bad.cat"});
  EXPECT_EQ(2, bad.status);
  EXPECT_EQ(
      "vantorellis: invalid argument 'xml' for '--format'\nValid arguments are:\n  - 'gnu'\n"
      "  - 'json'\n  - 'sarif'\n  - 'github'\nTry 'vantorellis --help' for more information.\n",
      bad.err);
  const Outcome counted = Run({"-c", "--format=sarif", "bad.cat"});
  EXPECT_EQ(2, counted.status);
  EXPECT_EQ("", counted.out);
  EXPECT_EQ(
      "vantorellis: option '--count' cannot be used with --format=sarif\n"
      "Try 'vantorellis --help' for more information.\n",
      counted.err);
}

// -c: each file's summary alone, and with two files or more a line of totals of the files
// that could be read; the problem lines are not written, but counted.
TEST_F(Formats, CountGivesSummariesAndTotals) {
  Write("a.cat", "a,b\r\nx,y,z\r\n");
  Write("b.cat", "a,b,c,d\r\nq\r\nx,y,z\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {{"-c", "a.cat"}, "a.cat: 2 lines, 1 problem line\n", "", 1},
      {{"--count", "a.cat", "b.cat"},
       "a.cat: 2 lines, 1 problem line\nb.cat: 3 lines, 2 problem lines\n"
       "total: 5 lines, 3 problem lines\n",
       "",
       1},
      {{"-c", "a.cat", "missing.cat", "b.cat"},
       "a.cat: 2 lines, 1 problem line\nb.cat: 3 lines, 2 problem lines\n"
       "total: 5 lines, 3 problem lines\n",
       "vantorellis: missing.cat: No such file or directory\n",
       2},
      {{"-c", "-q", "a.cat", "b.cat"}, "", "", 1},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(c.out, o.out) << testing::PrintToString(c.args);
    EXPECT_EQ(c.err, o.err) << testing::PrintToString(c.args);
    EXPECT_EQ(c.status, o.status) << testing::PrintToString(c.args);
  }
  const std::vector<json> objects = ObjectsOf(Run({"-c", "--format=json", "a.cat", "b.cat"}).out);
  ASSERT_EQ(3u, objects.size());
  EXPECT_EQ("file", objects[0].at("type"));
  EXPECT_EQ(json::parse(R"({"type":"total","files":2,"lines":5,"problems":3})"), objects[2]);
}

// -m N: the reading of a file stops at its N-th problem line, whose summary says so, with
// status 1; the next file is read as usual, and so is a file of millions of problem lines read in
// pieces, whose pieces stop with it.
TEST_F(Formats, MaxCountStopsAFileAtItsNthProblemLine) {
  Write("a.cat", "a,b,c\r\nx\r\ny,z\r\na,b,c\r\nw\r\n");
  Write("b.cat", "a,b\r\n");
  const Outcome o = Run({"-m", "2", "a.cat", "b.cat"});
  EXPECT_EQ(
      "a.cat:2: 0 commas: add 2\na.cat:3: 1 comma: add 1\n"
      "a.cat: stopped after 2 problem lines in the first 3 lines (--max-count=2)\n"
      "b.cat:1: 1 comma: add 1\nb.cat: 1 line, 1 problem line\n",
      o.out);
  EXPECT_EQ(1, o.status);
  EXPECT_EQ(Run({"--max-count=5", "a.cat"}).out, Run({"a.cat"}).out);
  for (const char* bad : {"0", "-1", "x", "", "99999999999999999999"}) {
    const Outcome refused = Run({"-m", bad, "a.cat"});
    EXPECT_EQ(2, refused.status) << bad;
    EXPECT_EQ("vantorellis: invalid max count '"s + bad +
                  "': a number of problem lines, 1 or more\n"
                  "Try 'vantorellis --help' for more information.\n",
              refused.err);
  }
  // 40 MiB of problem lines, in pieces: the first problem line ends it.
  {
    std::ofstream big(Path("big.cat"), std::ios::binary);
    const std::string line = "no commas at all, but one\r\n";
    for (std::size_t n = 0; n < (std::size_t{40} << 20) / line.size(); ++n) big << line;
  }
  const Outcome first = Run({"-m1", "big.cat"});
  EXPECT_EQ(
      "big.cat:1: 1 comma: add 1\n"
      "big.cat: stopped after 1 problem line in the first 1 line (--max-count=1)\n",
      first.out);
  EXPECT_EQ(1, first.status);
  const Outcome asJson = Run({"-m", "3", "--format=json", "big.cat"});
  const std::vector<nlohmann::json> objects = ObjectsOf(asJson.out);
  ASSERT_EQ(4u, objects.size());
  EXPECT_EQ("stopped", objects[3].at("status"));
  EXPECT_EQ(3, objects[3].at("max_count"));
  EXPECT_EQ(3, objects[3].at("lines"));
}

// --color: on a terminal by default, as grep colours (the name 35, the line number 32, the
// separators 36) and GCC (what is wrong bold red, a note's word bold cyan); never into a pipe
// unless asked; NO_COLOR and TERM=dumb turn the default off, but not --color=always.
TEST_F(Formats, ColourIsGrepsOnATerminal) {
  Write("bad.cat", "a,b\r\n");
  Write("lf.cat", "a,b,c\nd,e,f\n");
  const std::string coloured =
      "\x1b[35mbad.cat\x1b[m\x1b[36m:\x1b[m\x1b[32m1\x1b[m\x1b[36m:\x1b[m 1 comma: "
      "\x1b[01;31madd 1\x1b[m\n\x1b[35mbad.cat\x1b[m\x1b[36m:\x1b[m 1 line, 1 problem line\n";
  const std::string plain = "bad.cat:1: 1 comma: add 1\nbad.cat: 1 line, 1 problem line\n";
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> env;
    bool terminal;
    bool colour;
    bool gnu = true; // the GNU form, whose lines are the ones above
  };
  const Case cases[] = {
      {"a terminal", {}, {}, true, true},
      {"a pipe", {}, {}, false, false},
      {"a pipe, always", {"--color=always"}, {}, false, true},
      {"a pipe, --colour=al", {"--colour=al"}, {}, false, true},
      {"a terminal, never", {"--color=never"}, {}, true, false},
      {"a terminal, --color alone", {"--color"}, {}, true, true},
      {"a pipe, --color alone", {"--color"}, {}, false, false},
      {"NO_COLOR", {}, {"NO_COLOR=1"}, true, false},
      {"NO_COLOR empty", {}, {"NO_COLOR="}, true, true},
      {"NO_COLOR, always", {"--color=always"}, {"NO_COLOR=1"}, true, true},
      {"TERM=dumb", {}, {"TERM=dumb"}, true, false},
      {"json", {"--format=json", "--color=always"}, {}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Call call;
    call.args = c.options;
    call.args.push_back("bad.cat");
    call.env = c.env;
    call.stdoutTerminal = c.terminal;
    const Outcome o = Run(call);
    const std::string got = c.terminal ? o.terminal : o.out;
    std::string expected = c.colour ? coloured : plain;
    if (c.terminal) expected = WithCrLf(expected);
    if (!c.gnu) {
      EXPECT_EQ(std::string::npos, got.find('\x1b')) << got;
    } else {
      EXPECT_EQ(expected, got);
    }
  }
  // A note on standard error takes its own stream's look.
  Call note;
  note.args = {"lf.cat"};
  note.stderrTerminal = true;
  const Outcome n = Run(note);
  EXPECT_EQ("lf.cat:1: 4 commas: remove 2\nlf.cat: 1 line, 1 problem line\n", n.out);
  EXPECT_TRUE(n.terminal.starts_with("\x1b[35mlf.cat\x1b[m\x1b[36m:\x1b[m \x1b[01;36mnote:\x1b[m "))
      << n.terminal;
  const Outcome wrong = Run({"--color=blue", "bad.cat"});
  EXPECT_EQ(2, wrong.status);
  EXPECT_EQ(
      "vantorellis: invalid argument 'blue' for '--color'\nValid arguments are:\n"
      "  - 'always', 'yes', 'force'\n  - 'never', 'no', 'none'\n  - 'auto', 'tty', 'if-tty'\n"
      "Try 'vantorellis --help' for more information.\n",
      wrong.err);
}

// A name shown on a terminal pastes back to the very file: bash reads the quoted form back into
// the bytes of the name, those that are not UTF-8 included.
TEST_F(Formats, ANameShownOnATerminalPastesBackToTheFile) {
  const std::string names[] = {"lat\xE9.cat", "\xE2\x82x.cat", "\xC0\xAE.cat", "a\x1b[2Jb.cat",
                               "it's \xE9\\.cat"};
  for (const std::string& name : names) {
    Write(name, "a,b\r\n");
    Call call;
    call.args = {"-c", "--", name};
    call.stdoutTerminal = true;
    call.env = {"NO_COLOR=1"};
    const Outcome o = Run(call);
    const std::string shown = o.terminal.substr(0, o.terminal.rfind(": 1 line"));
    ASSERT_TRUE(shown.starts_with("$'")) << shown;
    const Outcome back = Shell("printf %s " + shown + " > pasted && cat " + shown + " >/dev/null");
    EXPECT_EQ(0, back.status) << shown << back.err;
    EXPECT_EQ(name, Read("pasted")) << shown;
  }
}

// The notes name a command that works for what the name is: /dev/stdin and /dev/fd/0 are the
// terminal (or whatever the descriptor is) when the command is pasted, so they get the stream
// form, as a pipe does; a file of /proc, whose size says 0, is told what was read after its
// Ctrl-Z.
TEST_F(Formats, NotesFitWhatTheNameIs) {
  Write("lf.cat", "a,b,c\nd,e,f\n");
  std::filesystem::create_symlink("/dev/stdin", Path("link-to-stdin"));
  for (const char* name : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0", "link-to-stdin"}) {
    Call call;
    call.args = {"--", name};
    call.stdinPath = Path("lf.cat");
    const Outcome o = Run(call);
    EXPECT_EQ(std::string(name) +
                  ": note: 2 lone LFs in 1 line: the old program keeps a LF that follows no CR "
                  "as text in its line, so lines that end in a LF alone run together; to end "
                  "every line with CR LF on the way in: ... | sed 's/\\r\\?$/\\r/' | vantorellis "
                  "-\n",
              o.err)
        << name;
  }
  // The program's own environment, holding a Ctrl-Z.
  Call environ;
  environ.args = {"--", "/proc/self/environ"};
  environ.env = {
      "X=a,b\x1a"
      "cdef"};
  const Outcome e = Run(environ);
  const std::string note = LinesOf(e.err).empty() ? "" : LinesOf(e.err).back();
  EXPECT_TRUE(std::regex_search(
      note, std::regex(R"(/proc/self/environ: note: the data ends at a Ctrl-Z in line 1: the old )"
                       R"(program reads nothing after it, so the [0-9]+ bytes read after it, and )"
                       R"(any after them, are not checked)")))
      << e.err;
}

} // namespace

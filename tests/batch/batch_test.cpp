// The batch form on the real binary: files of every reading rule, named files, standard input,
// pipes and broken files, with the exact bytes of both outputs and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/mixed_lines.h"

namespace {

using namespace std::string_literals;

struct Outcome {
  std::string out;
  std::string err;
  int status = -1; // the exit status; 128 + the signal for a signal
};

// How the program is started.
struct Call {
  std::vector<std::string> args;    // after the program's name
  std::vector<std::string> prefix;  // a command that starts the program, as setpriv does
  std::string stdinBytes;           // written to a pipe on standard input, unless
  std::string stdinPath;            // this file is standard input instead
  int stdoutFd = -1;                // standard output instead of the captured pipe
  bool nonBlockingStdout = false;   // the captured pipe is non-blocking, read slowly
  std::vector<std::string> env;     // added to the environment
  std::string binary = VANT_BINARY; // the program
};

class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vantorellis-batch-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream f(Path(name), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  Outcome Run(const Call& call) {
    int in[2];
    int out[2];
    int err[2];
    EXPECT_EQ(0, ::pipe2(in, O_CLOEXEC));
    EXPECT_EQ(0, ::pipe2(out, O_CLOEXEC));
    EXPECT_EQ(0, ::pipe2(err, O_CLOEXEC));
    if (call.nonBlockingStdout) ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);
    std::vector<std::string> argv = call.prefix;
    argv.push_back(call.binary);
    argv.insert(argv.end(), call.args.begin(), call.args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      if (!call.stdinPath.empty()) {
        const int fd = ::open(call.stdinPath.c_str(), O_RDONLY);
        ::dup2(fd, 0);
      } else {
        ::dup2(in[0], 0);
      }
      ::dup2(call.stdoutFd >= 0 ? call.stdoutFd : out[1], 1);
      ::dup2(err[1], 2);
      for (const auto& e : call.env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      ::execvp(cargv[0], cargv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    std::thread feeder([fd = in[1], bytes = call.stdinBytes] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    Outcome o;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    int slowReads = call.nonBlockingStdout ? 20 : 0;
    while (open > 0) {
      if (::poll(fds, 2, 30000) <= 0) break;
      for (int k = 0; k < 2; ++k) {
        if (fds[k].fd < 0 || fds[k].revents == 0) continue;
        if (k == 0 && slowReads > 0) {
          // Let the pipe fill, so that the writer meets a full non-blocking pipe.
          --slowReads;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        char buf[4096];
        const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
        if (n <= 0) {
          ::close(fds[k].fd);
          fds[k].fd = -1;
          --open;
        } else {
          (k == 0 ? o.out : o.err).append(buf, static_cast<std::size_t>(n));
        }
      }
    }
    feeder.join();
    int status = 0;
    ::waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return o;
  }
  Outcome Run(const std::vector<std::string>& args) {
    Call c;
    c.args = args;
    return Run(c);
  }

  std::string dir_;
};

// The catalogue's reading rules as plainly as they can be put, for files too large to write out
// by hand: a line begins at any byte but Ctrl-Z; NULs are dropped; a LF stays in the line, and
// so does a CR right after a kept LF; any other CR ends the line, with a LF right after it;
// Ctrl-Z ends the data.
std::string Expected(const std::string& name, const std::string& bytes) {
  std::string report;
  std::int64_t lines = 0;
  std::int64_t problems = 0;
  std::size_t i = 0;
  while (i < bytes.size() && bytes[i] != '\x1a') {
    int commas = 0;
    std::size_t length = 0;
    bool lastLf = false;
    while (i < bytes.size()) {
      const char b = bytes[i];
      if (b == '\0') {
        ++i;
        continue;
      }
      if (b == '\x1a') break;
      ++i;
      if (b == '\r' && !lastLf) {
        if (i < bytes.size() && bytes[i] == '\n') ++i;
        break;
      }
      lastLf = b == '\n';
      if (b == ',') ++commas;
      if (++length >= 32767) {
        return report + name + ":" + std::to_string(lines + 1) + ": line too long\n";
      }
    }
    ++lines;
    if (commas != 2) {
      ++problems;
      report += name + ":" + std::to_string(lines) + ": " + std::to_string(commas) +
                (commas == 1 ? " comma" : " commas") + (commas > 2 ? ": remove " : ": add ") +
                std::to_string(commas > 2 ? commas - 2 : 2 - commas) + "\n";
    }
  }
  report += name + ": " + std::to_string(lines) + (lines == 1 ? " line, " : " lines, ");
  if (problems == 0) return report + "OK\n";
  return report + std::to_string(problems) +
         (problems == 1 ? " problem line\n" : " problem lines\n");
}

TEST_F(Batch, EachReadingRuleGivesItsReport) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string report;
    int status;
  };
  const std::string tooLong(32767, 'x');
  const Case cases[] = {
      {"the example", "P,Q,R\r\nS,T,U,V\r\nW,X,Y\r\n\r\nK,L\r\n",
       "f:2: 3 commas: remove 1\nf:4: 0 commas: add 2\nf:5: 1 comma: add 1\n"
       "f: 5 lines, 3 problem lines\n",
       1},
      {"clean", "a,b,c\r\nd,e,f\r\ng,h,i\r\n", "f: 3 lines, OK\n", 0},
      {"one line, one problem", "a,b\r\n", "f:1: 1 comma: add 1\nf: 1 line, 1 problem line\n", 1},
      {"empty file", "", "f: 0 lines, OK\n", 0},
      {"CR alone ends a line", "a,b,c\ra,b\r", "f:2: 1 comma: add 1\nf: 2 lines, 1 problem line\n",
       1},
      {"a lone LF stays in the line", "a,\nb,c\r\n", "f: 1 line, OK\n", 0},
      {"a CR after a kept LF stays too", "a,\n\rb,c\r\n", "f: 1 line, OK\n", 0},
      {"NULs are dropped", "a\0,\0b\0,c\r\n,\0,\r\n\0"s,
       "f:3: 0 commas: add 2\nf: 3 lines, 1 problem line\n", 1},
      {"Ctrl-Z ends the data", "a,b,c\r\n\x1a,,,,\r\n", "f: 1 line, OK\n", 0},
      {"a last line without an end", "a,b,c\r\nx",
       "f:2: 0 commas: add 2\nf: 2 lines, 1 problem line\n", 1},
      {"many commas", "a,,,,,,,,,,b\r\n", "f:1: 10 commas: remove 8\nf: 1 line, 1 problem line\n",
       1},
      {"longest line", std::string(32764, 'x') + ",,\r\n", "f: 1 line, OK\n", 0},
      {"a line too long stops the file", "a,b\r\n" + tooLong + "\r\na\r\n",
       "f:1: 1 comma: add 1\nf:2: line too long\n", 2},
  };
  for (const Case& c : cases) {
    Write("f", c.bytes);
    const Outcome o = Run({"f"});
    EXPECT_EQ(c.report, o.out) << c.what;
    EXPECT_EQ("", o.err) << c.what;
    EXPECT_EQ(c.status, o.status) << c.what;
    // The plain model agrees with every case written out by hand.
    EXPECT_EQ(c.report, Expected("f", c.bytes)) << c.what;
  }
}

// A file of several host reads, mostly good lines with every kind of odd byte among them, read
// from a file, from standard input and through a pipe: the same report, exact line numbers.
TEST_F(Batch, LargeFilesGiveExactLineNumbersFromFilesAndPipes) {
  std::mt19937 rng(16);
  const std::string bytes = vant::MixedLines(rng, 3u << 20, false);
  Write("big.cat", bytes);
  const std::string expected = Expected("big.cat", bytes);
  ASSERT_GT(std::count(expected.begin(), expected.end(), '\n'), 100);
  // Far more lines than 16 bits can count.
  const std::size_t summary = expected.rfind("big.cat: ");
  ASSERT_GT(std::stoll(expected.substr(summary + 9)), 100000);

  const Outcome file = Run({"big.cat"});
  EXPECT_EQ(expected, file.out);
  EXPECT_EQ(1, file.status);

  Call fromStdin;
  fromStdin.args = {"-"};
  fromStdin.stdinPath = Path("big.cat");
  const Outcome in = Run(fromStdin);
  EXPECT_EQ(Expected("-", bytes), in.out);
  EXPECT_EQ(1, in.status);

  Call piped;
  piped.args = {"-"};
  piped.stdinBytes = bytes;
  const Outcome pipe = Run(piped);
  EXPECT_EQ(Expected("-", bytes), pipe.out);
  EXPECT_EQ(1, pipe.status);
}

// A file of 24 MiB is checked in pieces on several cores; what it reports is what the reading
// rules give from the start, whatever shape of catalogue the pieces are cut from, and whether a
// Ctrl-Z, a line too long or a bad region ends the check inside a later piece. With one
// processor the same file is checked in one piece, and reports the same.
TEST_F(Batch, LargeFilesCheckedInPiecesReportAsFromTheStart) {
  cpu_set_t set;
  ASSERT_EQ(0, ::sched_getaffinity(0, sizeof set, &set));
  if (CPU_COUNT(&set) < 2) GTEST_SKIP() << "one processor: every file is checked in one piece";
  std::mt19937 rng(24);
  // Mostly good lines, so that most pieces are reported as their threads found them.
  const std::string shapes = vant::MixedLines(rng, 24u << 20, true, [](std::string& bytes) {
    if (bytes.size() > (8u << 20) - 4096 && bytes.size() < (8u << 20)) {
      // Empty lines over the first place a piece would be cut: with no ordinary byte in them,
      // nothing is sure there, and the first two pieces are checked as one.
      for (int k = 0; k < 50000; ++k) bytes += k % 3 == 0 ? "\r" : "\r\n";
    }
  });
  std::string tooLong = shapes;
  tooLong.insert(tooLong.find("\r\n", 21u << 20) + 2, std::string(40000, 'x'));
  std::string ctrlZ = shapes;
  ctrlZ.insert(ctrlZ.find("\r\n", 17u << 20) + 2, "a,b\x1a,c\r\n");
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  };
  const Case cases[] = {
      {"every shape", shapes, 1},
      {"a line too long", tooLong, 2},
      {"a Ctrl-Z", ctrlZ, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("big.cat", c.bytes);
    const Outcome pieces = Run({"big.cat"});
    EXPECT_EQ(Expected("big.cat", c.bytes), pieces.out);
    EXPECT_EQ("", pieces.err);
    EXPECT_EQ(c.status, pieces.status);
    Call one;
    one.args = {"big.cat"};
    one.prefix = {"taskset", "-c", "0"};
    const Outcome whole = Run(one);
    EXPECT_EQ(pieces.out, whole.out);
    EXPECT_EQ(pieces.status, whole.status);
  }

  // A bad region from 20 MiB on: the same lines before it, then the error, either way.
  Write("big.cat", shapes);
  Call bad;
  bad.args = {"big.cat"};
  bad.env = {"LD_PRELOAD=" VANT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
             "VANT_FAULT_FROM=20971520", "VANT_FAULT_PATH=big.cat"};
  const Outcome pieces = Run(bad);
  bad.prefix = {"taskset", "-c", "0"};
  const Outcome whole = Run(bad);
  const std::string before = shapes.substr(0, 20u << 20);
  // The last line handed over ends with a CR whose next byte was read too.
  std::string expected =
      Expected("big.cat", before.substr(0, before.rfind('\r', before.size() - 2) + 1));
  expected.erase(expected.rfind("big.cat: "));
  EXPECT_EQ(expected.size(), pieces.out.size());
  EXPECT_EQ(expected, pieces.out);
  EXPECT_EQ(whole.out, pieces.out);
  EXPECT_EQ("vantorellis: big.cat: Input/output error\n", pieces.err);
  EXPECT_EQ(whole.err, pieces.err);
  EXPECT_EQ(2, pieces.status);
  EXPECT_EQ(2, whole.status);
}

TEST_F(Batch, ProcessSubstitutionIsReadLikeAnyFile) {
  Write("dir.cat", "P,Q,R\r\nS,T\r\n");
  Call c;
  c.prefix = {"bash", "-c", "exec \"$0\" <(cat dir.cat) dir.cat"};
  const Outcome o = Run(c);
  // The name bash gives the pipe is its own; only its reports' shape is fixed.
  EXPECT_NE(std::string::npos, o.out.find(":2: 1 comma: add 1\n")) << o.out;
  EXPECT_NE(std::string::npos, o.out.find(": 2 lines, 1 problem line\ndir.cat:2: 1 comma: add 1\n"
                                          "dir.cat: 2 lines, 1 problem line\n"))
      << o.out;
  EXPECT_EQ("", o.err);
  EXPECT_EQ(1, o.status);
}

TEST_F(Batch, FilesThatCannotBeReadAreErrorsAndTheOthersAreStillChecked) {
  Write("good.cat", "a,b,c\r\n");
  Write("bad.cat", "a,b\r\n");
  std::filesystem::create_directory(Path("sub"));
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {{"missing.cat"}, "", "vantorellis: missing.cat: No such file or directory\n", 2},
      {{"sub"}, "", "vantorellis: sub: Is a directory\n", 2},
      {{"/proc/self/mem"}, "", "vantorellis: /proc/self/mem: Input/output error\n", 2},
      {{"good.cat", "missing.cat"},
       "good.cat: 1 line, OK\n",
       "vantorellis: missing.cat: No such file or directory\n",
       2},
      {{"missing.cat", "bad.cat"},
       "bad.cat:1: 1 comma: add 1\nbad.cat: 1 line, 1 problem line\n",
       "vantorellis: missing.cat: No such file or directory\n",
       2},
      {{"good.cat", "bad.cat"},
       "good.cat: 1 line, OK\nbad.cat:1: 1 comma: add 1\nbad.cat: 1 line, 1 problem line\n",
       "",
       1},
      {{"-q", "good.cat", "bad.cat"}, "", "", 1},
      {{"-q", "good.cat"}, "", "", 0},
      {{"-q", "sub", "good.cat"}, "", "vantorellis: sub: Is a directory\n", 2},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(c.out, o.out) << c.args[0];
    EXPECT_EQ(c.err, o.err) << c.args[0];
    EXPECT_EQ(c.status, o.status) << c.args[0];
  }
}

// A read that fails part way, from the fault library: the problem lines before it stand, then
// the error in the system's words; no summary.
TEST_F(Batch, AReadThatFailsPartWayKeepsWhatWasReported) {
  std::string bytes;
  for (int i = 0; i < 16000; ++i)
    bytes += i % 500 == 7 ? "bad line\r\n" : "aaaaaaa,bbbbbbb,ccccccc\r\n";
  Write("dir.cat", bytes);
  // A named file is read at its offsets; standard input front to back, from where it stands.
  struct Way {
    const char* what;
    std::vector<std::string> args;
    std::string stdinPath;
    const char* fault;
    const char* name;
  };
  const Way ways[] = {
      {"a named file", {"dir.cat"}, "", "VANT_FAULT=pread:2:EIO", "dir.cat"},
      {"standard input", {"-"}, Path("dir.cat"), "VANT_FAULT=read:2:EIO", "-"},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.what);
    Call c;
    c.args = w.args;
    c.stdinPath = w.stdinPath;
    c.env = {"LD_PRELOAD=" VANT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0", w.fault,
             "VANT_FAULT_PATH=dir.cat"};
    if (w.stdinPath != "") c.env.push_back("VANT_FAULT_STDIN=1");
    const Outcome o = Run(c);
    // The first host read delivered 256 KiB; the lines that ended inside it were counted.
    const std::string first = bytes.substr(0, 1 << 18);
    const std::string whole = first.substr(0, first.rfind("\r\n") + 2);
    std::string expected = Expected(w.name, whole);
    expected.erase(expected.rfind(std::string(w.name) + ": "));
    ASSERT_NE("", expected);
    EXPECT_EQ(expected, o.out);
    EXPECT_EQ("vantorellis: " + std::string(w.name) + ": Input/output error\n", o.err);
    EXPECT_EQ(2, o.status);
  }
}

// Refused rights, made real for a root user as well by running the program as nobody.
TEST_F(Batch, AFileWithoutReadRightsIsAnError) {
  Write("locked.cat", "a,b,c\r\n");
  ASSERT_EQ(0, ::chmod(Path("locked.cat").c_str(), 0));
  ASSERT_EQ(0, ::chmod(dir_.c_str(), 0755));
  Call c;
  c.args = {"locked.cat"};
  if (::geteuid() == 0) {
    c.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // A copy that nobody can start, wherever the build lies.
    c.binary = Path("vantorellis");
    std::filesystem::copy_file(VANT_BINARY, c.binary);
  }
  const Outcome o = Run(c);
  EXPECT_EQ("", o.out);
  EXPECT_EQ("vantorellis: locked.cat: Permission denied\n", o.err);
  EXPECT_EQ(2, o.status);
}

TEST_F(Batch, StandardOutputThatIsTheFileIsNeverReadBack) {
  const std::string bytes = "a,b\r\nc,d,e\r\n";
  Write("dir.cat", bytes);
  Write("other.cat", "x,y,z\r\n");
  const int fd = ::open(Path("dir.cat").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  Call c;
  c.args = {"dir.cat", "other.cat"};
  c.stdoutFd = fd;
  const Outcome o = Run(c);
  ::close(fd);
  EXPECT_EQ("vantorellis: dir.cat: input file is output file\n", o.err);
  EXPECT_EQ(2, o.status);
  // The other file's report is appended, as the shell asked; the catalogue was not read.
  EXPECT_EQ(bytes + "other.cat: 1 line, OK\n", Read("dir.cat"));

  // The same through standard input.
  const int again = ::open(Path("other.cat").c_str(), O_WRONLY | O_APPEND);
  Call s;
  s.args = {"-"};
  s.stdinPath = Path("other.cat");
  s.stdoutFd = again;
  const Outcome o2 = Run(s);
  ::close(again);
  EXPECT_EQ("vantorellis: -: input file is output file\n", o2.err);
  EXPECT_EQ(2, o2.status);
  EXPECT_EQ("x,y,z\r\n", Read("other.cat"));
}

TEST_F(Batch, OutputThatCannotBeWrittenIsAnError) {
  Write("dir.cat", "a,b\r\n");
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  Call c;
  c.args = {"dir.cat"};
  c.stdoutFd = full;
  const Outcome o = Run(c);
  ::close(full);
  EXPECT_EQ("vantorellis: write error: No space left on device\n", o.err);
  EXPECT_EQ(2, o.status);
}

TEST_F(Batch, ANonBlockingOutputIsWaitedOnAndGetsEveryByte) {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += i % 3 == 0 ? "a,b\r\n" : "a,b,c\r\n";
  Write("many.cat", bytes);
  Call c;
  c.args = {"many.cat"};
  c.nonBlockingStdout = true;
  const Outcome o = Run(c);
  EXPECT_EQ(Expected("many.cat", bytes), o.out);
  EXPECT_EQ("", o.err);
  EXPECT_EQ(1, o.status);
}

TEST_F(Batch, OptionsAndUsage) {
  Write("-q", "a,b,c\r\n");
  const Outcome version = Run({"--version"});
  EXPECT_EQ("vantorellis 1.0\n", version.out);
  EXPECT_EQ("", version.err);
  EXPECT_EQ(0, version.status);

  const Outcome help = Run({"--help"});
  EXPECT_EQ(0, help.out.rfind("Usage: vantorellis\n", 0)) << help.out;
  EXPECT_NE(std::string::npos, help.out.find("vantorellis [-q] [--] FILE...\n"));
  EXPECT_EQ("", help.err);
  EXPECT_EQ(0, help.status);

  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  const std::string hint = "Try 'vantorellis --help' for more information.\n";
  const Case cases[] = {
      {{"-x", "-q"}, "", "vantorellis: unknown option '-x'\n" + hint, 2},
      {{"--quiet-please", "f"}, "", "vantorellis: unknown option '--quiet-please'\n" + hint, 2},
      {{"-q"}, "", "vantorellis: no file to check\n" + hint, 2},
      {{"--"}, "", "vantorellis: no file to check\n" + hint, 2},
      {{"--", "-q"}, "-q: 1 line, OK\n", "", 0},
      {{"-q", "--", "-q"}, "", "", 0},
      {{"-x", "--help"}, "", "vantorellis: unknown option '-x'\n" + hint, 2},
      {{"--version", "-x"}, "vantorellis 1.0\n", "", 0},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(c.out, o.out) << c.args[0];
    EXPECT_EQ(c.err, o.err) << c.args[0];
    EXPECT_EQ(c.status, o.status) << c.args[0];
  }
}

} // namespace

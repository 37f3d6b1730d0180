// Many files in one call: the files read ahead on the worker threads are reported in the order
// given, byte for byte as a run on one processor reports them, whatever else is among them, and
// within the bounds of descriptors and memory that a run of one file after another keeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/batch/batch_fixture.h"
#include "tests/mixed_lines.h"
#include "tests/random_catalogue.h"

namespace {

using namespace std::chrono_literals;

// The sanitizers' runtimes need descriptors of their own (a look at the process's maps, for a
// dynamic type) and far more memory than the program: under them, the tightest limits and the
// peak measure nothing of the program's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(undefined_behavior_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The reports' forms that the tests hold to a run on one processor.
const std::vector<std::vector<std::string>> kForms = {
    {}, {"-q"}, {"-c"}, {"--format=json"}, {"--format=sarif"}, {"--format=github"}, {"-m", "2"},
};

// Writes bytes to the FIFO at path once a reader has opened it, and only some time after: the
// writer of a FIFO that is read late. Gives up after a while, so a run that never opens it
// cannot hang the test.
class LateFifoWriter {
 public:
  LateFifoWriter(std::string path, std::string bytes)
      : thread_([this, path = std::move(path), bytes = std::move(bytes)] {
          const auto deadline = std::chrono::steady_clock::now() + 30s;
          int fd = -1;
          while (fd < 0 && !stop_ && std::chrono::steady_clock::now() < deadline) {
            // No reader yet: ENXIO.
            fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) std::this_thread::sleep_for(2ms);
          }
          if (fd < 0) return;
          opened_ = std::chrono::steady_clock::now();
          std::this_thread::sleep_for(50ms);
          wrote_ = std::chrono::steady_clock::now();
          ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
          std::size_t done = 0;
          while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
          }
          ::close(fd);
        }) {}
  ~LateFifoWriter() { Join(); }
  // Waits for the writer: its bytes written, or given up.
  void Join() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // When a reader first opened the FIFO, and when its bytes began to be written (after Join).
  std::chrono::steady_clock::time_point Opened() const { return opened_; }
  std::chrono::steady_clock::time_point Wrote() const { return wrote_; }

 private:
  std::atomic<bool> stop_{false};
  std::chrono::steady_clock::time_point opened_{};
  std::chrono::steady_clock::time_point wrote_{};
  std::thread thread_;
};

// Where two outputs part, for a failure's message: a diff of two large outputs would take more
// memory than the test has.
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = at < 80 ? 0 : at - 80;
  return "they part at byte " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " +
         std::to_string(b.size()) + ":\n<<<" + a.substr(from, 200) + ">>>\n<<<" +
         b.substr(from, 200) + ">>>";
}

#define EXPECT_SAME(a, b) EXPECT_TRUE((a) == (b)) << FirstDifference(a, b)

class ManyFiles : public Batch {
 protected:
  // A random set of operands: regular files of every shape (some empty, some large enough to
  // be checked in pieces), missing files, a directory, standard input, a FIFO, names with odd
  // bytes. stdout: what the plain reading of each file that opens puts on standard output, in
  // order.
  struct OperandSet {
    std::vector<std::string> args;
    std::string stdinBytes;
    std::string fifoBytes; // for the FIFO "late.fifo", where it is among them
    std::string plainOut;
  };

  OperandSet RandomSet(std::mt19937& rng, const std::string& large) {
    static const char* const kOddNames[] = {"sp ace.cat",    "tab\tname.cat", "\xff\xfe.cat",
                                            "new\nline.cat", "./-dash.cat",   "\xc3\xbcml.cat",
                                            "quo\"te'.cat"};
    OperandSet set;
    std::vector<std::string> names;
    const int regular = std::uniform_int_distribution<int>(20, 60)(rng);
    for (int k = 0; k < regular; ++k) {
      const std::string name = "f" + std::to_string(k) + ".cat";
      names.push_back(name);
    }
    for (const char* odd : kOddNames) names.push_back(odd);
    std::vector<std::pair<std::string, std::string>> files; // name, bytes
    for (const std::string& name : names) {
      std::string bytes;
      switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
        case 0:
          break; // empty
        case 1:
          // Several host reads' worth, below the size for pieces.
          bytes = vant::MixedLines(rng, std::uniform_int_distribution<std::size_t>(1, 3)(rng) << 20,
                                   false);
          break;
        default:
          bytes = vant::RandomCatalogue(rng, true);
          break;
      }
      Write(name, bytes);
      files.emplace_back(name, bytes);
    }
    if (!large.empty()) {
      Write("large.cat", large);
      files.emplace_back("large.cat", large);
    }
    std::vector<std::string> order;
    for (const auto& f : files) order.push_back(f.first);
    order.push_back("missing.cat");
    order.push_back("adir");
    std::filesystem::create_directory(Path("adir"));
    order.push_back("-");
    set.stdinBytes = vant::RandomCatalogue(rng, true);
    order.push_back("late.fifo");
    ::unlink(Path("late.fifo").c_str());
    EXPECT_EQ(0, ::mkfifo(Path("late.fifo").c_str(), 0600));
    set.fifoBytes = vant::RandomCatalogue(rng, true);
    std::shuffle(order.begin(), order.end(), rng);
    // A name may come twice: it is read twice, as on one processor.
    order.push_back(order[order.size() / 3] == "-" || order[order.size() / 3] == "late.fifo"
                        ? files.front().first
                        : order[order.size() / 3]);
    for (const std::string& name : order) {
      set.args.push_back(name);
      const auto f = std::find_if(files.begin(), files.end(),
                                  [&](const auto& file) { return file.first == name; });
      if (f != files.end()) set.plainOut += Expected(name, f->second);
      if (name == "-") set.plainOut += Expected("-", set.stdinBytes);
      if (name == "late.fifo") set.plainOut += Expected(name, set.fifoBytes);
    }
    return set;
  }

  // A run of the set in one form, with standard input and the FIFO fed.
  Outcome RunSet(const OperandSet& set, const std::vector<std::string>& form,
                 const std::vector<std::string>& prefix) {
    Call call;
    call.args = form;
    call.args.insert(call.args.end(), set.args.begin(), set.args.end());
    call.stdinBytes = set.stdinBytes;
    call.prefix = prefix;
    LateFifoWriter fifo(Path("late.fifo"), set.fifoBytes);
    return Run(call);
  }
};

TEST_F(ManyFiles, RandomSetsAreReportedAsOnOneProcessor) {
  std::mt19937 rng(31);
  // Large enough to be checked in pieces, among the small files.
  const std::string large = vant::MixedLines(rng, 17u << 20, true);
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 setRng(seed);
    const OperandSet set = RandomSet(setRng, seed % 2 == 0 ? large : std::string());
    for (const std::vector<std::string>& form : kForms) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", form " +
                   (form.empty() ? std::string("gnu") : form[0]));
      const Outcome many = RunSet(set, form, {});
      const Outcome one = RunSet(set, form, {"taskset", "-c", "0"});
      EXPECT_SAME(one.out, many.out);
      EXPECT_SAME(one.err, many.err);
      EXPECT_EQ(one.status, many.status);
      // Errors for the missing file and the directory, problem lines in the rest.
      EXPECT_EQ(2, many.status);
      if (form.empty()) {
        EXPECT_SAME(set.plainOut, many.out);
      } else if (form == std::vector<std::string>{"-q"}) {
        EXPECT_EQ("", many.out);
      }
    }
  }
}

TEST_F(ManyFiles, AFifoIsOpenedOnlyAtItsTurn) {
  // Standard input (a FIFO here too) is read first and ends only after a while; the FIFO named
  // after it must not be opened before then, or its writer would be let go early.
  Call call;
  call.args = {"-", "late.fifo"};
  for (int k = 0; k < 50; ++k) {
    Write("s" + std::to_string(k) + ".cat", "a,b,c\r\n");
    call.args.push_back("s" + std::to_string(k) + ".cat");
  }
  ASSERT_EQ(0, ::mkfifo(Path("late.fifo").c_str(), 0600));
  ASSERT_EQ(0, ::mkfifo(Path("stdin.fifo").c_str(), 0600));
  call.stdinPath = Path("stdin.fifo");
  std::chrono::steady_clock::time_point stdinEnded{};
  LateFifoWriter fifo(Path("late.fifo"), "p,q,r\r\n");
  std::thread input([&] {
    const int fd = ::open(Path("stdin.fifo").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t n = ::write(fd, "x,y,z\r\n", 7);
    std::this_thread::sleep_for(300ms);
    stdinEnded = std::chrono::steady_clock::now();
    ::close(fd);
  });
  const Outcome o = Run(call);
  input.join();
  fifo.Join();
  EXPECT_EQ(0, o.status) << o.err;
  std::string expected = "-: 1 line, OK\nlate.fifo: 1 line, OK\n";
  for (int k = 0; k < 50; ++k) expected += "s" + std::to_string(k) + ".cat: 1 line, OK\n";
  EXPECT_EQ(expected, o.out);
  EXPECT_GE(fifo.Opened(), stdinEnded);
}

// On a terminal, each file's report is there as soon as the files before it are done: the
// files read ahead before a FIFO whose writer is slow are shown while it still waits, not when
// the run ends.
TEST_F(ManyFiles, ATerminalShowsEachReportAsSoonAsTheFilesBeforeItAreDone) {
  Call call;
  call.stdoutTerminal = true;
  call.args = {"--color=never"};
  std::string before;
  for (int k = 0; k < 20; ++k) {
    const std::string name = "s" + std::to_string(k) + ".cat";
    Write(name, k % 3 == 0 ? "a,b\r\n" : "a,b,c\r\n");
    call.args.push_back(name);
    before += k % 3 == 0 ? name + ":1: 1 comma: add 1\r\n" + name + ": 1 line, 1 problem line\r\n"
                         : name + ": 1 line, OK\r\n";
  }
  call.args.push_back("late.fifo");
  call.args.push_back("after.cat");
  Write("after.cat", "x,y,z\r\n");
  ASSERT_EQ(0, ::mkfifo(Path("late.fifo").c_str(), 0600));
  LateFifoWriter fifo(Path("late.fifo"), "p,q,r\r\n");
  const Outcome o = Run(call);
  fifo.Join();
  EXPECT_EQ(1, o.status) << o.terminal;
  EXPECT_EQ(before + "late.fifo: 1 line, OK\r\nafter.cat: 1 line, OK\r\n", o.terminal);
  ASSERT_EQ(before, o.terminal.substr(0, before.size()));
  EXPECT_LT(o.TerminalHad(before.size()), fifo.Wrote())
      << "the reports before the FIFO came only after its writer began";
}

TEST_F(ManyFiles, DescriptorLimitsAreKeptAsOnOneProcessor) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtimes need descriptors of their own";
  // 100,000 operands under the limit of 16 descriptors that a run of one file after another
  // needs no more than; and a limit so low that the workers' opens fail for descriptors, and
  // are tried again at their turn.
  std::vector<std::string> names;
  for (int k = 0; k < 10; ++k) {
    names.push_back("d" + std::to_string(k) + ".cat");
    Write(names.back(), k % 3 == 0 ? "a,b\r\nc,d,e\r\n" : "a,b,c\r\n");
  }
  struct Case {
    const char* limit;
    int operands;
  };
  for (const Case& c : {Case{"16", 100000}, Case{"6", 3000}}) {
    SCOPED_TRACE(std::string("ulimit -n ") + c.limit);
    Call call;
    std::string expected;
    for (int k = 0; k < c.operands; ++k) {
      const std::string& name = names[static_cast<std::size_t>(k) % names.size()];
      call.args.push_back(name);
      expected += k % 10 % 3 == 0
                      ? name + ":1: 1 comma: add 1\n" + name + ": 2 lines, 1 problem line\n"
                      : name + ": 1 line, OK\n";
    }
    call.prefix = {"sh", "-c", std::string("ulimit -n ") + c.limit + " && exec \"$0\" \"$@\""};
    const Outcome many = Run(call);
    EXPECT_SAME(std::string(), many.err);
    EXPECT_EQ(1, many.status);
    EXPECT_SAME(expected, many.out);
    call.prefix.insert(call.prefix.begin(), {"taskset", "-c", "0"});
    const Outcome one = Run(call);
    EXPECT_SAME(one.out, many.out);
    EXPECT_SAME(one.err, many.err);
  }
}

TEST_F(ManyFiles, PeakMemoryStaysSmallForTenThousandFilesOfProblemLines) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory is far above the bound";
  std::string problems;
  for (int k = 0; k < 2000; ++k) problems += "a,b\r\n";
  std::filesystem::create_directory(Path("p"));
  Call call;
  for (int k = 0; k < 10000; ++k) {
    const std::string name = "p/" + std::to_string(k) + ".cat";
    Write(name, problems);
    call.args.push_back(name);
  }
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(devNull, 0);
  call.stdoutFd = devNull;
  // GNU time's count is the program's alone: a child forked from this test would count the
  // test's pages from before its exec.
  const std::string peak = Path("peak.txt");
  call.prefix = {"/usr/bin/time", "-f", "%M", "-o", peak};
  const Outcome o = Run(call);
  ::close(devNull);
  EXPECT_EQ(1, o.status) << o.err;
  // After the line on the exit status that GNU time writes first, for a status other than 0.
  long kib = 0;
  std::ifstream counts(peak);
  for (std::string line; std::getline(counts, line);) {
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) != 0)
      kib = std::stol(line);
  }
  EXPECT_GT(kib, 0);
  EXPECT_LE(kib, 16 * 1024) << kib << " KiB";
}

TEST_F(ManyFiles, AFileThatFailsChangesOrVanishesUnderAWorkerIsReportedAtItsTurn) {
  // Among many small files, one that the fault library treats so: reported as it was read,
  // where it stands in the order, as on one processor; and read on a worker thread wherever
  // there are two processors.
  std::mt19937 rng(7);
  std::vector<std::string> args;
  for (int k = 0; k < 200; ++k) {
    const std::string name = "m" + std::to_string(k) + ".cat";
    Write(name, vant::RandomCatalogue(rng, false));
    args.push_back(name);
  }
  std::string target;
  for (int k = 0; k < 400; ++k) target += k % 5 == 0 ? "a,b,c,d\r\n" : "a,b,c\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"a bad region", {"VANT_FAULT_FROM=1500"}},
      {"a short read before the bad region", {"VANT_FAULT_FROM=1500", "VANT_FAULT_SHORT=1"}},
      {"rewritten in place after the first read", {"VANT_REWRITE_AFTER=1"}},
      {"slow, so that the files after it end first", {"VANT_FAULT_DELAY_US=100000"}},
      {"renamed away between the look and the open",
       {"VANT_RENAME_FROM=" + Path("target.cat"), "VANT_RENAME_TO=" + Path("gone.cat")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Call call;
    call.args = args;
    call.args.insert(call.args.begin() + 20, "target.cat");
    call.env = c.env;
    Write("target.cat", target);
    const Counted many = RunCountingReads(call, "target.cat");
    Write("target.cat", target);
    ::unlink(Path("gone.cat").c_str());
    call.prefix = {"taskset", "-c", "0"};
    const Counted one = RunCountingReads(call, "target.cat");
    EXPECT_SAME(one.outcome.out, many.outcome.out);
    EXPECT_SAME(one.outcome.err, many.outcome.err);
    EXPECT_EQ(one.outcome.status, many.outcome.status);
    EXPECT_EQ(0, one.readsOffMain);
    if (ProcessorsAllowed() >= 2 && !std::string(c.what).starts_with("renamed")) {
      EXPECT_GT(many.readsOffMain, 0);
    }
    ::unlink(Path("gone.cat").c_str());
  }
}

TEST_F(ManyFiles, TheFirstWriteErrorEndsARunOfManyFiles) {
  std::string bad;
  for (int i = 0; i < 3000; ++i) bad += "a,b\r\n";
  Call call;
  for (int k = 0; k < 300; ++k) {
    Write("w" + std::to_string(k) + ".cat", bad);
    call.args.push_back("w" + std::to_string(k) + ".cat");
  }
  for (const std::vector<std::string>& form : kForms) {
    if (form == std::vector<std::string>{"-q"}) continue;
    SCOPED_TRACE(form.empty() ? std::string("gnu") : form[0]);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    Call c = call;
    c.args.insert(c.args.begin(), form.begin(), form.end());
    c.stdoutFd = full;
    const Outcome o = Run(c);
    ::close(full);
    EXPECT_EQ("vantorellis: write error: No space left on device\n", o.err);
    EXPECT_EQ(2, o.status);
  }
}

} // namespace

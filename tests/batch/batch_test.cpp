// The batch form on the real binary: files of every reading rule, named files, standard input,
// pipes and broken files, with the exact bytes of both outputs and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/scratch_dir.h"
#include "tests/batch/batch_fixture.h"
#include "tests/mixed_lines.h"

namespace {

using namespace std::string_literals;

// The note on lone LFs, for a file named on the command line (shell word `word`) or a stream.
std::string LoneLfNote(const std::string& name, std::int64_t lfs, std::int64_t lines,
                       const std::string& word = "") {
  return name + ": note: " + std::to_string(lfs) + (lfs == 1 ? " lone LF in " : " lone LFs in ") +
         std::to_string(lines) + (lines == 1 ? " line" : " lines") +
         ": the old program keeps a LF that follows no CR as text in its line, so lines that end "
         "in a LF alone run together; " +
         (word.empty() ? "to end every line with CR LF on the way in: ... | sed 's/\\r\\?$/\\r/' | "
                         "vantorellis -"
                       : "to end every line with CR LF, keeping a .bak copy: sed -i.bak "
                         "'s/\\r\\?$/\\r/' " +
                             word) +
         "\n";
}

// The note on a Ctrl-Z: where, as `where` says ("in line 3"), and the bytes after it (-1: not
// known, as for a pipe).
// unread: the bytes after the Ctrl-Z, where the file's size tells (else -1); readAfter: where it
// does not, those that the reading was given after it.
std::string CtrlZNote(const std::string& name, const std::string& where, long long unread,
                      long long readAfter = 0) {
  std::string after = unread < 0 && readAfter <= 0 ? ", and nothing after it was read"
                      : unread < 0 && readAfter == 1
                          ? ", so the byte read after it, and any after that, is not checked"
                      : unread < 0 ? ", so the " + std::to_string(readAfter) +
                                         " bytes read after it, and any after them, are not checked"
                      : unread == 1 ? ", so the last byte of the file is not checked"
                                    : ", so the last " + std::to_string(unread) +
                                          " bytes of the file are not checked";
  return name + ": note: the data ends at a Ctrl-Z " + where +
         ": the old program reads nothing after it" + after + "\n";
}

std::string MarkNote(const std::string& name, const std::string& encoding);

// The notes that the plain reading gives a file without a compressor's magic or a mark but
// UTF-8's:
// nameable, a regular file named on the command line (else a stream); size, the file's, where
// it is a regular file (else the bytes after a Ctrl-Z are not known).
std::string ExpectedNotes(const std::string& name, const std::string& bytes, bool nameable,
                          bool regular) {
  const PlainReading r = Plain(name, bytes);
  std::string notes;
  if (bytes.starts_with("\xEF\xBB\xBF")) notes += MarkNote(name, "UTF-8");
  if (r.loneLfs > 0) notes += LoneLfNote(name, r.loneLfs, r.loneLfLines, nameable ? name : "");
  const auto after = static_cast<long long>(bytes.size() - r.ctrlZAt - 1);
  const long long unread = regular ? after : -1;
  if (r.ctrlZ && unread != 0) {
    const std::string where = r.ctrlZInLine ? "in line " + std::to_string(r.lines)
                              : r.lines > 0 ? "after line " + std::to_string(r.lines)
                                            : "before line 1";
    // A stream gives what follows a Ctrl-Z in the read that holds it: all of it, here.
    notes += CtrlZNote(name, where, unread, after);
  }
  return notes;
}

TEST_F(Batch, EachReadingRuleGivesItsReport) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string report;
    int status;
    std::string notes = ""; // standard error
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
      {"a lone LF stays in the line", "a,\nb,c\r\n", "f: 1 line, OK\n", 0,
       LoneLfNote("f", 1, 1, "f")},
      {"a CR after a kept LF stays too", "a,\n\rb,c\r\n", "f: 1 line, OK\n", 0,
       LoneLfNote("f", 1, 1, "f")},
      {"NULs are dropped", "a\0,\0b\0,c\r\n,\0,\r\n\0"s,
       "f:3: 0 commas: add 2\nf: 3 lines, 1 problem line\n", 1},
      {"Ctrl-Z ends the data", "a,b,c\r\n\x1a,,,,\r\n", "f: 1 line, OK\n", 0,
       CtrlZNote("f", "after line 1", 6)},
      {"a last line without an end", "a,b,c\r\nx",
       "f:2: 0 commas: add 2\nf: 2 lines, 1 problem line\n", 1},
      {"many commas", "a,,,,,,,,,,b\r\n", "f:1: 10 commas: remove 8\nf: 1 line, 1 problem line\n",
       1},
      {"longest line", std::string(32764, 'x') + ",,\r\n", "f: 1 line, OK\n", 0},
      {"a line too long stops the file", "a,b\r\n" + tooLong + "\r\na\r\n",
       "f:1: 1 comma: add 1\nf:2: line too long (32767 characters or more)\n", 2},
  };
  for (const Case& c : cases) {
    Write("f", c.bytes);
    const Outcome o = Run({"f"});
    EXPECT_EQ(c.report, o.out) << c.what;
    EXPECT_EQ(c.notes, o.err) << c.what;
    EXPECT_EQ(c.status, o.status) << c.what;
    // The plain model agrees with every case written out by hand.
    EXPECT_EQ(c.report, Expected("f", c.bytes)) << c.what;
    EXPECT_EQ(c.notes, ExpectedNotes("f", c.bytes, true, true)) << c.what;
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
  EXPECT_EQ(ExpectedNotes("big.cat", bytes, true, true), file.err);
  EXPECT_EQ(1, file.status);

  Call fromStdin;
  fromStdin.args = {"-"};
  fromStdin.stdinPath = Path("big.cat");
  const Outcome in = Run(fromStdin);
  EXPECT_EQ(Expected("-", bytes), in.out);
  EXPECT_EQ(ExpectedNotes("-", bytes, false, true), in.err);
  EXPECT_EQ(1, in.status);

  Call piped;
  piped.args = {"-"};
  piped.stdinBytes = bytes;
  const Outcome pipe = Run(piped);
  EXPECT_EQ(Expected("-", bytes), pipe.out);
  EXPECT_EQ(ExpectedNotes("-", bytes, false, false), pipe.err);
  EXPECT_EQ(1, pipe.status);
}

// A file of 24 MiB is checked in pieces on several cores; what it reports is what the reading
// rules give from the start, whatever shape of catalogue the pieces are cut from, and whether a
// Ctrl-Z, a line too long or a bad region ends the check inside a later piece. With one
// processor the same file is checked in one piece, and reports the same.
TEST_F(Batch, LargeFilesCheckedInPiecesReportAsFromTheStart) {
  const bool threads = ProcessorsAllowed() >= 2;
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
  // The first bytes come from the first piece.
  const std::string marked = "\xEF\xBB\xBF" + shapes;
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  };
  const Case cases[] = {
      {"every shape", shapes, 1},
      {"a line too long", tooLong, 2},
      {"a Ctrl-Z", ctrlZ, 1},
      {"a byte-order mark", marked, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("big.cat", c.bytes);
    Call several;
    several.args = {"big.cat"};
    const Counted pieces = RunCountingReads(several, "big.cat");
    EXPECT_EQ(Expected("big.cat", c.bytes), pieces.outcome.out);
    // The notes count the lone LFs of the pieces taken and of the scan's own reading.
    EXPECT_EQ(ExpectedNotes("big.cat", c.bytes, true, true), pieces.outcome.err);
    EXPECT_EQ(c.status, pieces.outcome.status);
    // The pieces were read on threads of their own wherever the process may use two processors.
    EXPECT_EQ(threads, pieces.readsOffMain > 0) << pieces.readsOffMain;
    Call one;
    one.args = {"big.cat"};
    one.prefix = {"taskset", "-c", "0"};
    const Counted whole = RunCountingReads(one, "big.cat");
    EXPECT_EQ(pieces.outcome.out, whole.outcome.out);
    EXPECT_EQ(pieces.outcome.err, whole.outcome.err);
    EXPECT_EQ(pieces.outcome.status, whole.outcome.status);
    EXPECT_EQ(0, whole.readsOffMain);
  }

  // A bad region from 20 MiB on, and from a place within a host read past it: the same lines
  // before it, then the error, either way. The reads fail whole (no short read before the
  // region), so the lines handed over are those of the reads before the one that meets it, of
  // 64 KiB on one thread and in pieces alike.
  Write("big.cat", shapes);
  for (const std::size_t bad : {std::size_t{20} << 20, (std::size_t{20} << 20) + 100000}) {
    SCOPED_TRACE(bad);
    Call c;
    c.args = {"big.cat"};
    c.env = {"LD_PRELOAD=" VANT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
             "VANT_FAULT_FROM=" + std::to_string(bad), "VANT_FAULT_PATH=big.cat"};
    const Outcome pieces = Run(c);
    c.prefix = {"taskset", "-c", "0"};
    const Outcome whole = Run(c);
    const std::string before = shapes.substr(0, bad - bad % (std::size_t{1} << 16));
    // The last line handed over ends with a CR whose next byte was read too.
    const std::string handed = before.substr(0, before.rfind('\r', before.size() - 2) + 1);
    std::string expected = Expected("big.cat", handed);
    expected.erase(expected.rfind("big.cat: "));
    EXPECT_EQ(expected.size(), pieces.out.size());
    EXPECT_EQ(expected, pieces.out);
    EXPECT_EQ(whole.out, pieces.out);
    // The error, then the note on the lone LFs of the lines handed over.
    EXPECT_EQ(
        "vantorellis: big.cat: Input/output error\n" + ExpectedNotes("big.cat", handed, true, true),
        pieces.err);
    EXPECT_EQ(whole.err, pieces.err);
    EXPECT_EQ(2, pieces.status);
    EXPECT_EQ(2, whole.status);
  }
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
    // The first host read delivered 64 KiB; the lines that ended inside it were counted.
    const std::string first = bytes.substr(0, 1 << 16);
    const std::string whole = first.substr(0, first.rfind("\r\n") + 2);
    std::string expected = Expected(w.name, whole);
    expected.erase(expected.rfind(std::string(w.name) + ": "));
    ASSERT_NE("", expected);
    EXPECT_EQ(expected, o.out);
    EXPECT_EQ("vantorellis: " + std::string(w.name) + ": Input/output error\n", o.err);
    EXPECT_EQ(2, o.status);
  }
}

// A bad region as the kernel meets one: a read that reaches it gives the bytes before it (a short
// read), and the next read, which starts in it, fails. Wherever it lies (at a multiple of the
// host reads' size or not, in the first piece, a middle one or the last), the check ends where a
// reading from the start ends it: the same lines, the same error, as on one processor.
TEST_F(Batch, ABadRegionAfterAShortReadEndsTheCheckAsOnOneProcessor) {
  std::mt19937 rng(41);
  const std::string bytes = vant::MixedLines(rng, 32u << 20, true);
  Write("big.cat", bytes);
  constexpr std::size_t kMiB = 1u << 20;
  for (const std::size_t bad :
       {8 * kMiB + 4096, 20 * kMiB + 4096, 30 * kMiB + 4096, 20 * kMiB + 5, 20 * kMiB}) {
    SCOPED_TRACE(bad);
    Call c;
    c.args = {"big.cat"};
    c.env = {"VANT_FAULT_FROM=" + std::to_string(bad), "VANT_FAULT_SHORT=1"};
    const Counted pieces = RunCountingReads(c, "big.cat");
    c.prefix = {"taskset", "-c", "0"};
    const Counted whole = RunCountingReads(c, "big.cat");
    // The last line handed over ends with a CR whose next byte could be read.
    const std::string before = bytes.substr(0, bad);
    const std::string handed = before.substr(0, before.rfind('\r', before.size() - 2) + 1);
    std::string expected = Expected("big.cat", handed);
    expected.erase(expected.rfind("big.cat: "));
    EXPECT_EQ(expected.size(), pieces.outcome.out.size());
    EXPECT_TRUE(expected == pieces.outcome.out);
    EXPECT_TRUE(whole.outcome.out == pieces.outcome.out);
    // The notes count what was read up to the error, pieces and all.
    EXPECT_EQ(
        "vantorellis: big.cat: Input/output error\n" + ExpectedNotes("big.cat", handed, true, true),
        pieces.outcome.err);
    EXPECT_EQ(whole.outcome.err, pieces.outcome.err);
    EXPECT_EQ(2, pieces.outcome.status);
    EXPECT_EQ(2, whole.outcome.status);
    EXPECT_EQ(ProcessorsAllowed() >= 2, pieces.readsOffMain > 0);
  }
}

// A file rewritten in place while it is checked (the same size, every byte moved five places,
// just after the check's first read): the report is that of the bytes as they were read, never
// one that no reading could give. Here every read but the first meets the new bytes, and the
// first is a look at where to cut, or the first read of a reading from the start.
TEST_F(Batch, AFileRewrittenInPlaceDuringTheCheckIsReportedAsItWasRead) {
  std::mt19937 rng(43);
  const std::string bytes = vant::MixedLines(rng, 24u << 20, false);
  Write("big.cat", bytes);
  const std::string moved = bytes.substr(5) + bytes.substr(0, 5);
  Call c;
  c.args = {"big.cat"};
  c.env = {"VANT_REWRITE_AFTER=1", "VANT_REWRITE_SHIFT=5"};
  const Counted pieces = RunCountingReads(c, "big.cat");
  if (ProcessorsAllowed() >= 2) {
    ASSERT_GT(pieces.readsOffMain, 0);
    // The first read looked for a place to cut; every line came from the new bytes.
    EXPECT_TRUE(Expected("big.cat", moved) == pieces.outcome.out)
        << pieces.outcome.out.substr(pieces.outcome.out.rfind("big.cat: "));
    EXPECT_EQ(ExpectedNotes("big.cat", moved, true, true), pieces.outcome.err);
  } else {
    // The first read was the first 256 KiB of a reading from the start.
    const std::string seen = bytes.substr(0, 1u << 18) + moved.substr(1u << 18);
    EXPECT_TRUE(Expected("big.cat", seen) == pieces.outcome.out);
    EXPECT_EQ(ExpectedNotes("big.cat", seen, true, true), pieces.outcome.err);
  }
  EXPECT_EQ(1, pieces.outcome.status);
}

// Under a limit of the address space of every size from where the program starts up to where it
// checks a large file in pieces, the batch form never aborts: where memory for the pieces
// cannot be had the file is checked on one processor, and where even that fails it says so.
TEST_F(Batch, AnAddressSpaceLimitNeverAbortsTheCheck) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve far more address space than any limit tried";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizers reserve far more address space than any limit tried";
#endif
#endif
  std::mt19937 rng(47);
  const std::string bytes = vant::MixedLines(rng, 24u << 20, true);
  Write("big.cat", bytes);
  const std::string expected = Expected("big.cat", bytes);
  const std::string notes = ExpectedNotes("big.cat", bytes, true, true);
  auto limited = [](Call c, int mib) {
    c.prefix = {"prlimit", "--as=" + std::to_string(static_cast<std::uint64_t>(mib) << 20)};
    return c;
  };
  Call check;
  check.args = {"big.cat"};
  int reported = 0; // reports in full
  int noMemory = 0; // no memory even for a check on one thread
  int noStart = 0;  // too little to start the program at all
  for (int mib = 4; mib <= 64; ++mib) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    const Outcome o = Run(limited(check, mib));
    // Never a signal.
    ASSERT_LT(o.status, 128) << o.err;
    if (o.status == 127 &&
        o.err.find("error while loading shared libraries") != std::string::npos) {
      ++noStart;
      continue;
    }
    if (o.status == 1) {
      EXPECT_TRUE(expected == o.out);
      EXPECT_EQ(notes, o.err);
      ++reported;
      continue;
    }
    EXPECT_EQ(2, o.status);
    EXPECT_TRUE(o.err == "vantorellis: big.cat: Cannot allocate memory\n" ||
                o.err == "vantorellis: Cannot allocate memory\n")
        << o.err;
    ++noMemory;
  }
  // The sweep reached every kind of end: the limit was really felt.
  EXPECT_GT(reported, 0);
  EXPECT_GT(noMemory, 0);
  EXPECT_LT(noStart, 61);
  // Where the threads' memory cannot be had the file is read on one; with the fault library
  // counting the reads made off the program's thread (it needs some memory of its own, so only
  // from 12 MiB on).
  int several = 0;
  int one = 0;
  for (const int mib : {12, 16, 20, 24, 32, 48, 96}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB, counted");
    const Counted r = RunCountingReads(limited(check, mib), "big.cat");
    ASSERT_LT(r.outcome.status, 128) << r.outcome.err;
    if (r.outcome.status != 1) continue;
    EXPECT_TRUE(expected == r.outcome.out);
    EXPECT_EQ(notes, r.outcome.err);
    ++(r.readsOffMain > 0 ? several : one);
  }
  EXPECT_GT(several, 0);
  if (ProcessorsAllowed() >= 2) {
    EXPECT_GT(one, 0);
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

// The text of --version: the copyright line is LICENSE's own.
const std::string kVersion =
    "vantorellis 1.0\n"
    "Copyright (C) 2026 the VANTORELLIS authors\n"
    "License MIT: MIT License <https://spdx.org/licenses/MIT.html>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

TEST_F(Batch, VersionCarriesTheLicenceOfTheLicenseFile) {
  const Outcome version = Run({"--version"});
  EXPECT_EQ(kVersion, version.out);
  EXPECT_EQ("", version.err);
  EXPECT_EQ(0, version.status);

  std::ifstream license(VANT_SOURCE_DIR "/LICENSE");
  std::string title;
  std::getline(license, title);
  std::string line;
  std::string copyright;
  while (std::getline(license, line)) {
    if (line.rfind("Copyright (c) ", 0) == 0) copyright = line.substr(14);
  }
  EXPECT_EQ("MIT License", title);
  EXPECT_NE(std::string::npos, version.out.find("\nCopyright (C) " + copyright + "\n"))
      << copyright;
}

// getopt_long's reading: abbreviations, the long forms of -q, options among the files up to
// "--" (before the first file only with POSIXLY_CORRECT), and the first --help, --version or
// wrong option deciding, in the order given.
TEST_F(Batch, OptionsAsTheCLibraryReadsThem) {
  Write("-q", "a,b,c\r\n");
  Write("f", "a,b\r\n");
  const std::string hint = "Try 'vantorellis --help' for more information.\n";
  const std::string f = "f:1: 1 comma: add 1\nf: 1 line, 1 problem line\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    std::vector<std::string> env = {};
  };
  const Case cases[] = {
      {{"-x", "-q"}, "", "vantorellis: invalid option -- 'x'\n" + hint, 2},
      {{"--quiet-please", "f"},
       "",
       "vantorellis: unrecognized option '--quiet-please'\n" + hint,
       2},
      {{"--bogus=1", "f"}, "", "vantorellis: unrecognized option '--bogus=1'\n" + hint, 2},
      {{"-q"}, "", "vantorellis: no file to check\n" + hint, 2},
      {{"--"}, "", "vantorellis: no file to check\n" + hint, 2},
      {{"--quiet", "--"}, "", "vantorellis: no file to check\n" + hint, 2},
      {{"--", "-q"}, "-q: 1 line, OK\n", "", 0},
      {{"-q", "--", "-q"}, "", "", 0},
      {{"-", "f"}, "-: 0 lines, OK\n" + f, "", 1},
      // Abbreviations and the long forms of -q.
      {{"--vers"}, kVersion, "", 0},
      {{"--v"}, kVersion, "", 0},
      {{"--quiet", "f"}, "", "", 1},
      {{"--silent", "f"}, "", "", 1},
      {{"--q", "f"}, "", "", 1},
      {{"--sil", "f"}, "", "", 1},
      {{"-qq", "f"}, "", "", 1},
      {{"--help=x"}, "", "vantorellis: option '--help' doesn't allow an argument\n" + hint, 2},
      {{"--sil=yes", "f"},
       "",
       "vantorellis: option '--silent' doesn't allow an argument\n" + hint,
       2},
      // Options among and after the files, up to "--".
      {{"f", "-q"}, "", "", 1},
      {{"f", "--silent", "-"}, "", "", 1},
      {{"f", "--version"}, kVersion, "", 0},
      {{"f", "--", "--version"}, f, "vantorellis: --version: No such file or directory\n", 2},
      {{"f", "-q"}, f + "-q: 1 line, OK\n", "", 1, {"POSIXLY_CORRECT=1"}},
      {{"-q", "f", "--version"},
       "",
       "vantorellis: --version: No such file or directory\n",
       2,
       {"POSIXLY_CORRECT=1"}},
      // The first that decides, in the order given.
      {{"-x", "--help"}, "", "vantorellis: invalid option -- 'x'\n" + hint, 2},
      {{"-qx", "--help"}, "", "vantorellis: invalid option -- 'x'\n" + hint, 2},
      {{"--version", "-x"}, kVersion, "", 0},
      {{"f", "--bogus", "--version"}, "", "vantorellis: unrecognized option '--bogus'\n" + hint, 2},
      {{"f", "--vers", "--bogus"}, kVersion, "", 0},
      {{"--help=x", "--version"},
       "",
       "vantorellis: option '--help' doesn't allow an argument\n" + hint,
       2},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    for (const std::string& e : c.env) what += "(" + e + ")";
    Call call;
    call.args = c.args;
    call.env = c.env;
    const Outcome o = Run(call);
    EXPECT_EQ(c.out, o.out) << what;
    EXPECT_EQ(c.err, o.err) << what;
    EXPECT_EQ(c.status, o.status) << what;
  }

  for (const char* help : {"--help", "--he", "f"}) {
    const Outcome o = Run({help == std::string("f") ? "f" : help, "--help"});
    EXPECT_EQ(0, o.out.rfind("Usage: vantorellis\n", 0)) << help << o.out;
    EXPECT_NE(std::string::npos, o.out.find("vantorellis [OPTION]... [--] FILE...\n"));
    EXPECT_NE(std::string::npos, o.out.find("-q, --quiet, --silent"));
    EXPECT_EQ("", o.err);
    EXPECT_EQ(0, o.status);
  }
}

TEST_F(Batch, HelpAndVersionReportAWriteError) {
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  for (const char* option : {"--help", "--version", "--vers"}) {
    Call c;
    c.args = {option};
    c.stdoutFd = full;
    const Outcome o = Run(c);
    EXPECT_EQ("vantorellis: write error: No space left on device\n", o.err) << option;
    EXPECT_EQ(2, o.status) << option;
  }
  ::close(full);
}

// The first failed write ends the run: no later file is checked, and a file still being read
// is left at once.
TEST_F(Batch, TheFirstWriteErrorEndsTheRun) {
  // Far more than one 64 KiB piece of report.
  std::string bad;
  for (int i = 0; i < 20000; ++i) bad += "a,b\r\n";
  Write("bad.cat", bad);
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const std::string writeError = "vantorellis: write error: No space left on device\n";

  Call files;
  files.args = {"bad.cat", "missing.cat", "bad.cat"};
  files.stdoutFd = full;
  const Outcome o = Run(files);
  EXPECT_EQ(writeError, o.err);
  EXPECT_EQ(2, o.status);

  // Standard input that never ends: the check leaves it when its report cannot be written.
  Call endless;
  endless.args = {"-", "missing.cat"};
  endless.stdoutFd = full;
  endless.stdinBytes = bad + bad + bad;
  endless.holdStdinOpen = true;
  const auto start = std::chrono::steady_clock::now();
  const Outcome e = Run(endless);
  EXPECT_EQ(writeError, e.err);
  EXPECT_EQ(2, e.status);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ::close(full);
}

// A plain terminal of 80 x 25 as libvterm emulates one: its screen, the title it was given and
// whatever it answered, as a reply typed into the program's input.
class PlainTerminal {
 public:
  PlainTerminal() {
    vt_ = vterm_new(25, 80);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &kCallbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  ~PlainTerminal() { vterm_free(vt_); }
  PlainTerminal(const PlainTerminal&) = delete;
  PlainTerminal& operator=(const PlainTerminal&) = delete;

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  // Row `row` (0 for the first) as text, trailing blanks removed.
  std::string Row(int row) const {
    char text[512];
    const std::size_t n =
        vterm_screen_get_text(screen_, text, sizeof text, VTermRect{row, row + 1, 0, 80});
    std::string line(text, n);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }
  // Whether every cell of the screen has the default colours and no bold or other attribute.
  bool Plain() const {
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ||
            cell.attrs.bold != 0 || cell.attrs.reverse != 0) {
          return false;
        }
      }
    }
    return true;
  }
  std::string Replies() {
    char buf[256];
    const std::size_t n = vterm_output_read(vt_, buf, sizeof buf);
    return std::string(buf, n);
  }
  std::string title; // the last title set, if any

 private:
  static int SetTermProp(VTermProp prop, VTermValue* val, void* user) {
    if (prop == VTERM_PROP_TITLE) static_cast<PlainTerminal*>(user)->title = val->string;
    return 1;
  }
  static constexpr VTermScreenCallbacks kCallbacks = {
      nullptr, nullptr, nullptr, &PlainTerminal::SetTermProp, nullptr, nullptr, nullptr, nullptr,
  };

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

// A name shown on a terminal, and how the same name shows in a longer path.
struct ShownName {
  std::string name;  // the bytes of the name
  std::string shown; // as a terminal is given it
};

std::string InGone(const ShownName& n) {
  return n.shown.rfind("$'", 0) == 0 ? "$'gone/" + n.shown.substr(2) : "gone/" + n.shown;
}

std::string ReportOf(const std::string& name) {
  return name + ":1: 1 comma: add 1\n" + name + ": 1 line, 1 problem line\n";
}

std::string ErrorOf(const std::string& name) {
  return "vantorellis: " + name + ": No such file or directory\n";
}

// File names with control characters in them: the sequences that retitle the window (OSC),
// clear the screen and colour it (ED, SGR), the same as one 8-bit byte (CSI, 9Bh), and a device
// status request whose answer the terminal would type into the shell. On a terminal each name
// is shown quoted as the shell quotes it, on each stream that is a terminal; to a pipe, exactly
// as given.
TEST_F(Batch, NamesThatCannotHurtATerminal) {
  const ShownName kinds[] = {
      {"\x1b]0;X\x07.cat", R"($'\033]0;X\a.cat')"},
      {"\x1b[2J\x1b[31mred.cat", R"($'\033[2J\033[31mred.cat')"},
      {"\x9b"
       "2Jc1.cat",
       R"($'\2332Jc1.cat')"},
      {"\x1b[6n.cat", R"($'\033[6n.cat')"},
      // The same 9Bh as UTF-8 (U+009B), and a DEL, a tab and a line end among a quote and a
      // backslash, which are then escaped too.
      {"\xc2\x9b"
       "6n.cat",
       R"($'\302\2336n.cat')"},
      {"a\x7f\t\n\\'b.cat", R"($'a\177\t\n\\\'b.cat')"},
  };
  const ShownName others[] = {
      // No control character, all of it valid UTF-8: as it is, quote, backslash and all.
      {"it's a \\ caf\xc3\xa9.cat", "it's a \\ caf\xc3\xa9.cat"},
      {"\xf0\x9f\x98\x80.cat", "\xf0\x9f\x98\x80.cat"},
      // Bytes that no valid UTF-8 sequence holds, which a terminal drops or replaces, so that
      // the name shown would be another file's: a lone Latin-1 byte, a cut sequence, an
      // overlong form, a surrogate. Every such byte is escaped, whatever its value.
      {"it's a \\ caf\xc3\xa9 \xe9.cat", "$'it\\'s a \\\\ caf\xc3\xa9 \\351.cat'"},
      {"lat\xe9.cat", "$'lat\\351.cat'"},
      {"\xe2\x82x.cat", "$'\\342\\202x.cat'"},
      {"\xc0\x9b.cat", "$'\\300\\233.cat'"},
      {"\xc0\xae.cat", "$'\\300\\256.cat'"},
      {"\xed\xa0\x80.cat", "$'\\355\\240\\200.cat'"},
  };
  std::vector<ShownName> names(std::begin(kinds), std::end(kinds));
  names.insert(names.end(), std::begin(others), std::end(others));
  std::vector<std::string> args;
  std::string shownReport;
  std::string rawReport;
  std::string shownErrors;
  std::string rawErrors;
  for (const ShownName& n : names) {
    Write(n.name, "a,b\r\n");
    args.push_back(n.name);
    args.push_back("gone/" + n.name);
    shownReport += ReportOf(n.shown);
    rawReport += ReportOf(n.name);
    shownErrors += ErrorOf(InGone(n));
    rawErrors += ErrorOf("gone/" + n.name);
  }

  // Uncoloured, which is not what this is about.
  const std::vector<std::string> noColor = {"NO_COLOR=1"};
  Call outToTerminal;
  outToTerminal.args = args;
  outToTerminal.stdoutTerminal = true;
  outToTerminal.env = noColor;
  const Outcome o = Run(outToTerminal);
  EXPECT_EQ(WithCrLf(shownReport), o.terminal);
  EXPECT_EQ(rawErrors, o.err);
  EXPECT_EQ(2, o.status);

  Call errToTerminal;
  errToTerminal.args = args;
  errToTerminal.stderrTerminal = true;
  errToTerminal.env = noColor;
  const Outcome e = Run(errToTerminal);
  EXPECT_EQ(rawReport, e.out);
  EXPECT_EQ(WithCrLf(shownErrors), e.terminal);
  EXPECT_EQ(2, e.status);

  // Both on one terminal, as at a shell: the four kinds leave its title, its screen, its
  // colours and its input alone.
  Call both;
  both.stdoutTerminal = true;
  both.stderrTerminal = true;
  both.env = noColor;
  std::vector<std::string> expectedRows = {"earlier output"};
  for (const ShownName& n : kinds) {
    both.args.push_back(n.name);
    both.args.push_back("gone/" + n.name);
    expectedRows.push_back(n.shown + ":1: 1 comma: add 1");
    expectedRows.push_back(n.shown + ": 1 line, 1 problem line");
    expectedRows.push_back("vantorellis: " + InGone(n) + ": No such file or directory");
  }
  const Outcome t = Run(both);
  EXPECT_EQ(2, t.status);
  PlainTerminal terminal;
  terminal.Feed("earlier output\r\n");
  terminal.Feed(t.terminal);
  for (std::size_t r = 0; r < expectedRows.size(); ++r) {
    EXPECT_EQ(expectedRows[r], terminal.Row(static_cast<int>(r))) << r;
  }
  EXPECT_EQ("", terminal.title);
  EXPECT_EQ("", terminal.Replies());
  EXPECT_TRUE(terminal.Plain());
  // Without the quoting, the same names do all of that.
  PlainTerminal raw;
  for (const ShownName& n : kinds) raw.Feed(n.name + "\r\n");
  EXPECT_EQ("X", raw.title);
  EXPECT_NE("", raw.Replies());
  EXPECT_FALSE(raw.Plain());

  // An option is shown the same way in its complaint.
  Call option;
  option.args = {"--\x1b]0;X\x07"};
  option.stderrTerminal = true;
  const Outcome q = Run(option);
  EXPECT_EQ(WithCrLf("vantorellis: unrecognized option '$'--\\033]0;X\\a''\n"
                     "Try 'vantorellis --help' for more information.\n"),
            q.terminal);
  EXPECT_EQ(2, q.status);
  option.stderrTerminal = false;
  EXPECT_EQ(
      "vantorellis: unrecognized option '--\x1b]0;X\x07'\n"
      "Try 'vantorellis --help' for more information.\n",
      Run(option).err);
}

// One annotation that a CI runner makes of a line of output.
struct Annotation {
  std::string owner;    // the matcher's
  std::string severity; // error, warning or notice
  std::string file;     // the file it is shown on
  std::string line;     // its line, or empty for the file as a whole
  std::string message;  // its text
  bool operator==(const Annotation&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Annotation& a) {
  return os << a.owner << "/" << a.severity << " [" << a.file << "] [" << a.line << "] ["
            << a.message << "]";
}

// contrib/vantorellis-matcher.json read as the GitHub runner reads a problem matcher: its
// matchers each with one pattern, checked as the runner checks them, each regexp an ECMAScript
// one, as the runner compiles them.
class ProblemMatcher {
 public:
  explicit ProblemMatcher(const std::string& path) {
    std::ifstream f(path);
    const nlohmann::json doc = nlohmann::json::parse(f);
    std::set<std::string> owners;
    for (const nlohmann::json& m : doc.at("problemMatcher")) {
      Matcher matcher;
      matcher.owner = m.at("owner").get<std::string>();
      EXPECT_FALSE(matcher.owner.empty());
      EXPECT_TRUE(owners.insert(matcher.owner).second) << "owner twice: " << matcher.owner;
      matcher.severity = m.value("severity", "");
      EXPECT_TRUE(matcher.severity == "error" || matcher.severity == "warning" ||
                  matcher.severity == "notice")
          << matcher.severity;
      EXPECT_EQ(1u, m.at("pattern").size()) << matcher.owner;
      const nlohmann::json& p = m.at("pattern").at(0);
      matcher.regex = std::regex(p.at("regexp").get<std::string>(), std::regex::ECMAScript);
      const auto group = [&](const char* key) {
        const int g = p.value(key, -1);
        EXPECT_LE(g, static_cast<int>(matcher.regex.mark_count())) << matcher.owner << " " << key;
        return g;
      };
      matcher.file = group("file");
      matcher.line = group("line");
      matcher.message = group("message");
      EXPECT_GE(matcher.message, 1) << matcher.owner;
      matchers_.push_back(matcher);
    }
  }

  // The annotations that the lines of `output` give.
  std::vector<Annotation> Annotate(const std::string& output) const {
    std::vector<Annotation> found;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
      for (const Matcher& m : matchers_) {
        std::smatch match;
        if (!std::regex_search(line, match, m.regex)) continue;
        const auto group = [&](int g) {
          return g >= 0 ? match[static_cast<std::size_t>(g)].str() : std::string();
        };
        found.push_back({m.owner, m.severity, group(m.file), group(m.line), group(m.message)});
      }
    }
    return found;
  }

 private:
  struct Matcher {
    std::string owner;    // its name
    std::string severity; // its annotations' severity
    std::regex regex;     // its pattern's regexp
    int file = -1;        // the group of the file, or -1
    int line = -1;        // the group of the line, or -1
    int message = -1;     // the group of the message
  };
  std::vector<Matcher> matchers_;
};

// The problem matcher for CI annotations held to what the program really writes: each problem
// line and each line too long an error on its file and line, each file that cannot be read an
// error on its file, nothing for a summary, a usage error or a write error; and a note, in the
// form `FILE: note: TEXT`, a notice on its file.
TEST_F(Batch, TheProblemMatcherAnnotatesTheRealOutput) {
  const ProblemMatcher matcher(VANT_SOURCE_DIR "/contrib/vantorellis-matcher.json");
  Write("bad.cat", "a,b,c\r\na,b\r\n\r\na,b,c,d,e\r\n");
  Write("long.cat", "a,b\r\n" + std::string(40000, 'x') + "\r\n");
  Write("good.cat", "a,b,c\r\n");
  Write("a b:7: c.cat", "a\r\n");
  // A file for each kind of note, one with them all, and one named like a problem line.
  Write("lf.cat", "a,b,c\nd,e\ng,h,i\n");
  Write("z.cat", "a,b,c\r\nd,e\x1a,f\r\n");
  Write("mark.cat",
        "\xEF\xBB\xBF"
        "a,b,c\r\n");
  Write("gz.cat", "\x1F\x8B\x08\0\0\0\0\0\0\x03"s);
  Write("all.cat",
        "\xEF\xBB\xBF"
        "a,b\nc\r\n\x1a\r\n");
  Write("x.cat:2: y",
        "\xEF\xBB\xBF"
        "a,b,c\r\n");
  std::filesystem::create_directory(Path("sub"));
  const Outcome o = Run({"bad.cat", "long.cat", "good.cat", "missing.cat", "sub", "a b:7: c.cat",
                         "lf.cat", "z.cat", "mark.cat", "gz.cat", "all.cat", "x.cat:2: y"});
  ASSERT_EQ(2, o.status);
  const std::vector<Annotation> out = {
      {"vantorellis", "error", "bad.cat", "2", "1 comma: add 1"},
      {"vantorellis", "error", "bad.cat", "3", "0 commas: add 2"},
      {"vantorellis", "error", "bad.cat", "4", "4 commas: remove 2"},
      {"vantorellis", "error", "long.cat", "1", "1 comma: add 1"},
      {"vantorellis", "error", "long.cat", "2", "line too long (32767 characters or more)"},
      {"vantorellis", "error", "a b:7: c.cat", "1", "0 commas: add 2"},
      {"vantorellis", "error", "lf.cat", "1", "5 commas: remove 3"},
      {"vantorellis", "error", "z.cat", "2", "1 comma: add 1"},
      {"vantorellis", "error", "gz.cat", "1", "0 commas: add 2"},
      {"vantorellis", "error", "all.cat", "1", "1 comma: add 1"},
  };
  EXPECT_EQ(out, matcher.Annotate(o.out)) << o.out;
  // Every note of the real output is a notice on its file, and nothing else; the lines of
  // standard output are errors, as above.
  std::vector<Annotation> err = {
      {"vantorellis-file", "error", "missing.cat", "", "No such file or directory"},
      {"vantorellis-file", "error", "sub", "", "Is a directory"},
  };
  // The notes, in the order of the files: all.cat has three (its mark, its lone LF, its Ctrl-Z).
  const std::vector<std::string> noted = {"lf.cat",  "z.cat",   "mark.cat", "gz.cat",
                                          "all.cat", "all.cat", "all.cat",  "x.cat:2: y"};
  std::istringstream errLines(o.err);
  std::vector<std::string> notesOf;
  for (std::string line; std::getline(errLines, line);) {
    const std::size_t at = line.find(": note: ");
    if (at == std::string::npos) continue;
    notesOf.push_back(line.substr(0, at));
    err.push_back({"vantorellis-note", "notice", line.substr(0, at), "", line.substr(at + 8)});
  }
  EXPECT_EQ(noted, notesOf) << o.err;
  EXPECT_EQ(err, matcher.Annotate(o.err)) << o.err;

  // Lines that name no file.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  Call c;
  c.args = {"bad.cat"};
  c.stdoutFd = full;
  const Outcome writeError = Run(c);
  ::close(full);
  EXPECT_EQ("vantorellis: write error: No space left on device\n", writeError.err);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--bogus: x"}, {"-x"}, {"--help=a: b"}, {"--"}}) {
    const Outcome usage = Run(args);
    ASSERT_EQ(2, usage.status);
    EXPECT_EQ(std::vector<Annotation>{}, matcher.Annotate(usage.err)) << usage.err;
  }
  EXPECT_EQ(std::vector<Annotation>{}, matcher.Annotate(writeError.err));
  // Other tools' lines in the same job, a compiler's and grep's, are not this program's.
  EXPECT_EQ(std::vector<Annotation>{},
            matcher.Annotate("main.c:12:5: warning: unused variable 'x'\n"
                             "main.c:12:5: note: declared here\n"
                             "notes.txt:3: two commas, or three: add 1\n"));
}

// The README's recipe for scripts is its section's first command, and it is safe where the bare
// form is not: with a pattern that matched no file, `vantorellis -- $FILES` fails, while the same
// call without "--" starts the interactive form, which checks nothing and exits with 0.
TEST_F(Batch, TheReadmesRecipeForScriptsFailsOnAnEmptyList) {
  std::ifstream readme(VANT_SOURCE_DIR "/README.md");
  std::string line;
  while (std::getline(readme, line) && line != "## Checking files from scripts") {
  }
  while (std::getline(readme, line) && line.rfind("```", 0) != 0) {
    ASSERT_NE(0u, line.rfind("## ", 0)) << "no command in the section";
  }
  std::string recipe;
  std::getline(readme, recipe);
  ASSERT_EQ("vantorellis -- $FILES", recipe);

  // The program as `vantorellis` on the PATH, run without a terminal to reach.
  std::filesystem::create_directory(Path("bin"));
  std::filesystem::create_symlink(VANT_BINARY, Path("bin/vantorellis"));
  const std::string path = "PATH=" + Path("bin") + ":" + std::getenv("PATH");
  Call safe;
  safe.prefix = {"setsid", "-w", "bash", "-c", "FILES=$(ls *.none 2>/dev/null); " + recipe};
  safe.env = {path};
  const Outcome o = Run(safe);
  EXPECT_EQ("", o.out);
  EXPECT_EQ("vantorellis: no file to check\nTry 'vantorellis --help' for more information.\n",
            o.err);
  EXPECT_EQ(2, o.status);

  Call bare = safe;
  bare.prefix[4] = "FILES=$(ls *.none 2>/dev/null); vantorellis $FILES";
  const Outcome b = Run(bare);
  EXPECT_NE(std::string::npos, b.out.find("Input past end of file")) << b.out;
  EXPECT_EQ(0, b.status);
}

// The notes' texts, as the program words them: for a byte-order mark (its encoding), a
// compressed file (its format, and the command that shows what it holds: for a file named on the
// command line, `vantorellis <(COMMAND)`, else the decompressor to put before the program).
std::string MarkNote(const std::string& name, const std::string& encoding) {
  if (encoding == "UTF-8") {
    return name +
           ": note: the file begins with a UTF-8 byte-order mark; the old program reads single "
           "bytes and takes the mark's three as text at the start of line 1\n";
  }
  const std::string family = encoding.substr(0, 6);
  return name + ": note: the file begins with a " + encoding + " byte-order mark: its text is " +
         family +
         ", and the old program reads single bytes, so it sees neither the characters nor the "
         "lines that an editor shows; save it as text of one byte a character (iconv -f " +
         family + " -t CP437 converts it)\n";
}
std::string CompressedNote(const std::string& name, const std::string& format,
                           const std::string& command, bool named) {
  return name + ": note: the file is compressed (" + format +
         "), and the old program would read the compressed bytes as text; " +
         (named ? "check what it holds with: vantorellis <(" + command + ")"
                : "check what it holds by decompressing it on the way in: ... | " + command +
                      " | vantorellis -") +
         "\n";
}

// The text of a catalogue in UTF-16 or UTF-32, behind its byte-order mark.
std::string Encoded(const std::string& text, int width, bool bigEndian) {
  std::string out;
  const auto put = [&](unsigned cp) {
    for (int k = 0; k < width; ++k) {
      const int shift = 8 * (bigEndian ? width - 1 - k : k);
      out.push_back(static_cast<char>((cp >> shift) & 0xFF));
    }
  };
  put(0xFEFF);
  for (const char c : text) put(static_cast<unsigned char>(c));
  return out;
}

// One note per kind and file, after that file's lines on standard error: LF line ends (in a file
// of any size, a line too long included), data that ends at a Ctrl-Z before the end of the file
// (where, and for a regular file how many bytes are left), a byte-order mark (which encoding), a
// compressed file (which format, and how to see what it holds). Bytes that only look like the
// start of a compressed file, and files without any of these, get no note; the verdicts and the
// exit status are those of today.
TEST_F(Batch, NotesSayWhereTheOldProgramReadsAFileOtherwise) {
  const std::string garbage = "\x07\x91,\x1a\n\x00\xff\r"s;
  std::string lfLines;
  for (int k = 0; k < 6000; ++k) lfLines += "a,b,c\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::string out;
    std::string notes;
    int status;
  };
  const Case cases[] = {
      {"LF line ends", "a,b,c\nd,e\ng,h,i\n",
       "f.cat:1: 5 commas: remove 3\nf.cat: 1 line, 1 problem line\n",
       LoneLfNote("f.cat", 3, 1, "f.cat"), 1},
      {"an LF file of 32 KiB or more", lfLines,
       "f.cat:1: line too long (32767 characters or more)\n", LoneLfNote("f.cat", 5461, 1, "f.cat"),
       2},
      {"a lone LF in a CR LF file", "a,b,c\r\nd,\ne,f\r\n", "f.cat: 2 lines, OK\n",
       LoneLfNote("f.cat", 1, 1, "f.cat"), 0},
      {"a Ctrl-Z after a line", "a,b,c\r\nd,e,f\r\n\x1ax,,,,\r\n", "f.cat: 2 lines, OK\n",
       CtrlZNote("f.cat", "after line 2", 7), 0},
      {"a Ctrl-Z in a line", "a,b,c\r\nd,e\x1a,f\r\n",
       "f.cat:2: 1 comma: add 1\nf.cat: 2 lines, 1 problem line\n",
       CtrlZNote("f.cat", "in line 2", 4), 1},
      {"a Ctrl-Z first",
       "\x1a"
       "a,b,c\r\n",
       "f.cat: 0 lines, OK\n", CtrlZNote("f.cat", "before line 1", 7), 0},
      {"a Ctrl-Z as the last byte, an old end-of-file mark", "a,b,c\r\n\x1a", "f.cat: 1 line, OK\n",
       "", 0},
      {"a UTF-8 mark",
       "\xEF\xBB\xBF"
       "a,b,c\r\n",
       "f.cat: 1 line, OK\n", MarkNote("f.cat", "UTF-8"), 0},
      {"UTF-16 LE: a phantom line, and only the mark's note",
       Encoded("a,b,c\r\nd,e,f\r\n", 2, false),
       "f.cat:3: 0 commas: add 2\nf.cat: 3 lines, 1 problem line\n", MarkNote("f.cat", "UTF-16 LE"),
       1},
      {"UTF-16 BE", Encoded("a,b,c\r\n", 2, true),
       "f.cat:2: 0 commas: add 2\nf.cat: 2 lines, 1 problem line\n", MarkNote("f.cat", "UTF-16 BE"),
       1},
      {"UTF-32 LE", Encoded("a,b,c\r\n", 4, false),
       "f.cat:2: 0 commas: add 2\nf.cat: 2 lines, 1 problem line\n", MarkNote("f.cat", "UTF-32 LE"),
       1},
      {"UTF-32 BE", Encoded("a,b,c\r\n", 4, true),
       "f.cat:2: 0 commas: add 2\nf.cat: 2 lines, 1 problem line\n", MarkNote("f.cat", "UTF-32 BE"),
       1},
      {"gzip", "\x1F\x8B\x08\x00"s + garbage, Expected("f.cat", "\x1F\x8B\x08\x00"s + garbage),
       CompressedNote("f.cat", "gzip", "zcat f.cat", true), 1},
      {"bzip2", "BZh91AY&SY" + garbage, Expected("f.cat", "BZh91AY&SY" + garbage),
       CompressedNote("f.cat", "bzip2", "bzcat f.cat", true), 1},
      {"xz",
       "\xFD"
       "7zXZ\x00"s +
           garbage,
       Expected("f.cat",
                "\xFD"
                "7zXZ\x00"s +
                    garbage),
       CompressedNote("f.cat", "xz", "xzcat f.cat", true), 1},
      {"zstd", "\x28\xB5\x2F\xFD" + garbage, Expected("f.cat", "\x28\xB5\x2F\xFD" + garbage),
       CompressedNote("f.cat", "zstd", "zstdcat f.cat", true), 1},
      {"zip", "PK\x03\x04" + garbage, Expected("f.cat", "PK\x03\x04" + garbage),
       CompressedNote("f.cat", "zip", "unzip -p f.cat", true), 1},
      {"a catalogue line that begins like bzip2", "BZh9,a,b\r\n", "f.cat: 1 line, OK\n", "", 0},
      {"one that begins like zip", "PK,a,b\r\n", "f.cat: 1 line, OK\n", "", 0},
      {"a mark, a lone LF and a Ctrl-Z: three notes, in that order",
       "\xEF\xBB\xBF"
       "a,b\nc\r\n\x1a\r\n",
       "f.cat:1: 1 comma: add 1\nf.cat: 1 line, 1 problem line\n",
       MarkNote("f.cat", "UTF-8") + LoneLfNote("f.cat", 1, 1, "f.cat") +
           CtrlZNote("f.cat", "after line 1", 2),
       1},
      {"clean, with NULs and CR-only line ends", "a,b\0,c\rd,e,f\r\n"s, "f.cat: 2 lines, OK\n", "",
       0},
      {"empty", "", "f.cat: 0 lines, OK\n", "", 0},
  };
  for (const Case& c : cases) {
    Write("f.cat", c.bytes);
    const Outcome o = Run({"f.cat"});
    EXPECT_EQ(c.out, o.out) << c.what;
    EXPECT_EQ(c.notes, o.err) << c.what;
    EXPECT_EQ(c.status, o.status) << c.what;
    // The same verdict as the plain model; -q silences the notes with the report.
    if (c.bytes.find("\xFE\xFF") == std::string::npos &&
        c.bytes.find("\xFF\xFE") == std::string::npos) {
      EXPECT_EQ(Expected("f.cat", c.bytes), o.out) << c.what;
    }
    const Outcome quiet = Run({"-q", "f.cat"});
    EXPECT_EQ("", quiet.out) << c.what;
    EXPECT_EQ("", quiet.err) << c.what;
    EXPECT_EQ(c.status, quiet.status) << c.what;
  }
}

// From a pipe the notes cannot name a file: a decompressor or sed goes before the program, a
// Ctrl-Z says how many bytes were read after it and that any after them are not checked either
// (as the last byte, that nothing after it was read: a pipe cannot tell), and standard input
// from a regular file still gives the bytes after a Ctrl-Z from its size.
TEST_F(Batch, NotesOnStandardInputAndPipes) {
  const std::string garbage = "\x07\x91,\x1a\n\x00\xff\r"s;
  struct Case {
    const char* what;
    std::string bytes;
    bool fromFile; // standard input is a regular file, else a pipe
    std::string notes;
    bool plain = true; // the plain model's notes are the same
  };
  const Case cases[] = {
      {"LF line ends", "a,b,c\nd,e\n", false, LoneLfNote("-", 2, 1)},
      {"LF line ends, from a file", "a,b,c\nd,e\n", true, LoneLfNote("-", 2, 1)},
      {"a Ctrl-Z", "a,b,c\r\n\x1ax\r\n", false, CtrlZNote("-", "after line 1", -1, 3)},
      {"a Ctrl-Z as the last byte", "a,b,c\r\n\x1a", false, CtrlZNote("-", "after line 1", -1)},
      {"a Ctrl-Z, from a file", "a,b,c\r\n\x1ax\r\n", true, CtrlZNote("-", "after line 1", 3)},
      {"a Ctrl-Z as the last byte of a file", "a,b,c\r\n\x1a", true, ""},
      {"gzip", "\x1F\x8B\x08\x00"s + garbage, false, CompressedNote("-", "gzip", "zcat", false),
       false},
      {"zip", "PK\x03\x04" + garbage, false, CompressedNote("-", "zip", "funzip", false), false},
      {"a mark",
       "\xEF\xBB\xBF"
       "a,b,c\r\n",
       false, MarkNote("-", "UTF-8"), false},
  };
  for (const Case& c : cases) {
    Call call;
    call.args = {"-"};
    if (c.fromFile) {
      Write("in.cat", c.bytes);
      call.stdinPath = Path("in.cat");
    } else {
      call.stdinBytes = c.bytes;
    }
    const Outcome o = Run(call);
    EXPECT_EQ(Expected("-", c.bytes), o.out) << c.what;
    EXPECT_EQ(c.notes, o.err) << c.what;
    // The plain model gives the same notes on LFs and a Ctrl-Z.
    if (c.plain) {
      EXPECT_EQ(ExpectedNotes("-", c.bytes, false, c.fromFile), c.notes) << c.what;
    }
  }
}

// The command in a note names the file as a shell takes it back: quoted where it must be, with
// "./" before a leading dash; on a terminal, a name with a control character in the $'...' form,
// the note's name too. Several files: each file's notes come right after its own lines, on a
// terminal that shows both streams.
TEST_F(Batch, NotesNameTheFileAsAShellTakesItBack) {
  const std::string gz = "\x1F\x8B\x08\x00\x01\x02"s;
  struct Case {
    std::string name;
    std::string word; // in the command
  };
  const Case cases[] = {
      {"my file.gz", "'my file.gz'"},
      {"it's.gz", R"('it'\''s.gz')"},
      {"-x.gz", "./-x.gz"},
      {"a-b_c.d/../e@f%g+h=i,j:k.gz", "a-b_c.d/../e@f%g+h=i,j:k.gz"},
  };
  std::filesystem::create_directory(Path("a-b_c.d"));
  for (const Case& c : cases) {
    Write(c.name, gz);
    const Outcome o = Run({"--", c.name});
    EXPECT_EQ(CompressedNote(c.name, "gzip", "zcat " + c.word, true), o.err) << c.name;
  }

  const std::string odd = "\x1b]0;x\x07.gz";
  Write(odd, gz);
  Call onTerminal;
  onTerminal.args = {odd};
  onTerminal.stderrTerminal = true;
  onTerminal.env = {"NO_COLOR=1"};
  const Outcome t = Run(onTerminal);
  EXPECT_EQ(
      WithCrLf(CompressedNote(R"($'\033]0;x\a.gz')", "gzip", R"(zcat $'\033]0;x\a.gz')", true)),
      t.terminal);

  Write("a.cat", "a,b,c\nd\n");
  Write("b.cat", "a,b,c\r\n");
  Write("c.cat",
        "x\x1a"
        "a,b,c\r\n");
  Call both;
  both.args = {"a.cat", "b.cat", "c.cat", "missing.cat"};
  both.stdoutTerminal = true;
  both.stderrTerminal = true;
  both.env = {"NO_COLOR=1"};
  const Outcome b = Run(both);
  EXPECT_EQ(
      WithCrLf("a.cat: 1 line, OK\n" + LoneLfNote("a.cat", 2, 1, "a.cat") + "b.cat: 1 line, OK\n" +
               "c.cat:1: 0 commas: add 2\nc.cat: 1 line, 1 problem line\n" +
               CtrlZNote("c.cat", "in line 1", 7) +
               "vantorellis: missing.cat: No such file or directory\n"),
      b.terminal);
  EXPECT_EQ(2, b.status);
}

// What the notes suggest works: the command for a gzip file checks what it holds, and the sed
// command gives the file CR LF line ends, its old bytes kept beside it.
TEST_F(Batch, TheNotesCommandsDoWhatTheySay) {
  Write("dir.txt", "a,b,c\r\nd,e\r\n");
  Call gzip;
  gzip.prefix = {"bash", "-c", "gzip -c dir.txt > 'dir file.gz' && exec \"$0\" 'dir file.gz'"};
  const Outcome g = Run(gzip);
  ASSERT_EQ(1, g.status) << g.err;
  const std::string lead = "check what it holds with: ";
  const std::size_t at = g.err.find(lead);
  ASSERT_NE(std::string::npos, at) << g.err;
  const std::string command =
      g.err.substr(at + lead.size(), g.err.find('\n', at) - at - lead.size());
  EXPECT_EQ("vantorellis <(zcat 'dir file.gz')", command);
  const std::string bin = VANT_BINARY;
  Call run;
  run.prefix = {"bash", "-c", "PATH=\"$0:$PATH\" && " + command, bin.substr(0, bin.rfind('/'))};
  run.binary = "";
  const Outcome r = Run(run);
  EXPECT_NE(std::string::npos, r.out.find(":2: 1 comma: add 1\n")) << r.out << r.err;
  EXPECT_EQ(1, r.status);

  const std::string lf = "a,b,c\nd,e\ng,h,i\n";
  Write("lf.cat", lf);
  const Outcome o = Run({"lf.cat"});
  const std::string sedLead = "keeping a .bak copy: ";
  const std::size_t s = o.err.find(sedLead);
  ASSERT_NE(std::string::npos, s) << o.err;
  const std::string sed =
      o.err.substr(s + sedLead.size(), o.err.find('\n', s) - s - sedLead.size());
  Call convert;
  convert.prefix = {"bash", "-c", sed};
  convert.binary = "";
  EXPECT_EQ(0, Run(convert).status);
  EXPECT_EQ("a,b,c\r\nd,e\r\ng,h,i\r\n", Read("lf.cat"));
  EXPECT_EQ(lf, Read("lf.cat.bak"));
  const Outcome after = Run({"lf.cat"});
  EXPECT_EQ("lf.cat:2: 1 comma: add 1\nlf.cat: 3 lines, 1 problem line\n", after.out);
  EXPECT_EQ("", after.err);
}

} // namespace

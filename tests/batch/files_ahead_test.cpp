// The batch run in this process on the simulated machine's worker threads: one thread, four, and
// four of which the later ones fail to start, all give the same bytes on both streams and the
// same status, in every form. And the turns of files read ahead, told to a writer of the test's.
#include "batch/files_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "batch/recorded_report.h"
#include "batch/report_writer.h"
#include "platform/sim/scratch_dir.h"
#include "platform/sim/sim_machine.h"
#include "tests/mixed_lines.h"
#include "tests/random_catalogue.h"

namespace {

struct Streams {
  std::string out;
  std::string err;
  int status = -1;
};

class FilesAheadRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = vant::sim::MakeScratchDir("vantorellis-ahead"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // RunBatch with its outputs in files of the scratch folder.
  Streams Run(std::vector<std::string> args, vant::WorkerThreads& workers) {
    const std::string outPath = Path("out.txt");
    const std::string errPath = Path("err.txt");
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Streams s;
    s.status = vant::RunBatch(static_cast<int>(argv.size()), argv.data(), out, err, workers);
    ::close(out);
    ::close(err);
    s.out = Slurp(outPath);
    s.err = Slurp(errPath);
    return s;
  }

  std::string dir_;
};

TEST_F(FilesAheadRun, OneThreadFourAndFailedStartsGiveTheSameReport) {
  std::mt19937 rng(5);
  std::vector<std::string> names;
  for (int k = 0; k < 120; ++k) {
    const std::string name = Path("c" + std::to_string(k) + ".cat");
    Write(name.substr(dir_.size() + 1),
          k % 17 == 0 ? std::string() : vant::RandomCatalogue(rng, true));
    names.push_back(name);
  }
  // One file checked in pieces on the lent threads, and files that are not read ahead.
  Write("large.cat", vant::MixedLines(rng, 17u << 20, true));
  names.insert(names.begin() + 40, Path("large.cat"));
  names.insert(names.begin() + 10, Path("missing.cat"));
  std::filesystem::create_directory(Path("folder"));
  names.insert(names.begin() + 70, Path("folder"));
  const std::vector<std::vector<std::string>> forms = {
      {}, {"-q"}, {"-c"}, {"--format=json"}, {"--format=sarif"}, {"--format=github"}, {"-m", "3"}};
  struct Threads {
    const char* what;
    int count;
    int failFrom;
  };
  const Threads kinds[] = {{"four", 4, -1},
                           {"four, none starts", 4, 0},
                           {"four, the second on fails", 4, 1},
                           {"four, the fourth fails", 4, 3}};
  for (const std::vector<std::string>& form : forms) {
    SCOPED_TRACE(form.empty() ? std::string("gnu") : form[0]);
    std::vector<std::string> args = form;
    args.insert(args.end(), names.begin(), names.end());
    vant::sim::SimWorkerThreads one;
    one.count = 1;
    const Streams single = Run(args, one);
    EXPECT_EQ(0, one.started);
    EXPECT_EQ(2, single.status);
    for (const Threads& t : kinds) {
      SCOPED_TRACE(t.what);
      vant::sim::SimWorkerThreads workers;
      workers.count = t.count;
      workers.failFrom = t.failFrom;
      const Streams many = Run(args, workers);
      EXPECT_TRUE(single.out == many.out) << single.out.size() << " " << many.out.size();
      EXPECT_TRUE(single.err == many.err) << single.err.size() << " " << many.err.size();
      EXPECT_EQ(single.status, many.status);
      // Never more threads than the machine gives.
      EXPECT_LE(workers.started, t.count);
      if (t.failFrom < 0) {
        EXPECT_GT(workers.started, 0);
      }
    }
  }
}

} // namespace

namespace {

// A writer that keeps what it is told, a line per call, and has no memory for the problem lines
// of the file named noMemoryFor.
class KeptWriter final : public vant::ReportWriter {
 public:
  std::string noMemoryFor;
  std::string kept;

  void BeginFile(std::string_view name) override {
    file_ = std::string(name);
    kept += "begin " + file_ + "\n";
  }
  bool Problems(std::int64_t first, const vant::LineCount* listed, int count) override {
    if (file_ == noMemoryFor) throw std::bad_alloc();
    for (int k = 0; k < count; ++k) {
      kept += file_ + ":" + std::to_string(first + listed[k].line + 1) + " " +
              std::to_string(listed[k].count) + "\n";
    }
    return true;
  }
  void EndFile(const vant::FileOutcome& outcome) override {
    kept += "end " + file_ + " " + std::to_string(outcome.lines) + "\n";
  }
  void Note(const vant::FileNote&) override {}
  void EndRun(const vant::RunTotals&, bool) override {}

 private:
  std::string file_;
};

// A writer with no memory for a file's report: the want of memory is the caller's, as at a
// file's turn, but the file's check is still waited for and its slot freed, with what it held
// in the bound. The files after it, the one a window on in the same slot among them, are told
// whole and as their own.
TEST(FilesAheadTurns, AWriterWithNoMemoryForAReportLeavesTheFilesAfterItWhole) {
  constexpr std::size_t kFiles = 9;
  vant::AheadSettings settings;
  settings.window = 2;
  settings.chunkBytes = 8;
  settings.heldBytes = 64;
  // File i: 3 + i problem lines, each in a stretch of its own, then its end.
  const auto check = [](std::size_t index, vant::RecordedReport& report, vant::FileVerdict& verdict,
                        std::size_t) {
    for (int k = 0; k < static_cast<int>(3 + index); ++k) {
      const vant::LineCount line{0, static_cast<int>(index)};
      if (!report.Problems(k, &line, 1)) return true;
    }
    vant::FileOutcome outcome;
    outcome.lines = static_cast<std::int64_t>(10 + index);
    outcome.problems = static_cast<std::int64_t>(3 + index);
    report.EndFile(outcome);
    verdict = vant::FileVerdict::kProblems;
    return true;
  };
  const auto expectedOf = [](std::size_t index) {
    const std::string name = "f" + std::to_string(index);
    std::string e = "begin " + name + "\n";
    for (std::size_t k = 0; k < 3 + index; ++k) {
      e += name + ":" + std::to_string(k + 1) + " " + std::to_string(index) + "\n";
    }
    return e + "end " + name + " " + std::to_string(10 + index) + "\n";
  };
  for (const std::size_t failing : {std::size_t{0}, std::size_t{4}}) {
    SCOPED_TRACE("no memory for f" + std::to_string(failing));
    vant::sim::SimWorkerThreads workers;
    workers.count = 2;
    vant::FilesAhead ahead(std::vector<bool>(kFiles, true), workers, settings, check);
    ASSERT_EQ(2u, ahead.Threads());
    KeptWriter writer;
    writer.noMemoryFor = "f" + std::to_string(failing);
    std::string expected;
    for (std::size_t index = 0; index < kFiles; ++index) {
      const std::string name = "f" + std::to_string(index);
      if (index == failing) {
        EXPECT_THROW(ahead.TakeTurn(index, writer, name), std::bad_alloc);
        expected += "begin " + name + "\n";
        continue;
      }
      const std::optional<vant::FileVerdict> v = ahead.TakeTurn(index, writer, name);
      ASSERT_TRUE(v.has_value()) << name;
      EXPECT_EQ(vant::FileVerdict::kProblems, *v) << name;
      expected += expectedOf(index);
    }
    EXPECT_EQ(expected, writer.kept);
  }
}

} // namespace

// The batch run in this process on the simulated machine's worker threads: one thread, four, and
// four of which the later ones fail to start, all give the same bytes on both streams and the
// same status, in every form.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_run.h"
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

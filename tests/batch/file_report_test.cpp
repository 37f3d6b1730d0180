// The batch form's report lines, made in place from counted digits and cached texts, are those
// of the plain words: every line number (carries through any number of digits, jumps of any
// size), every count of commas, names of every length.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "batch/output.h"
#include "batch/report_writer.h"

namespace vant {
namespace {

std::string Contents(int fd) {
  std::string s;
  char buf[65536];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// The report line in plain words.
std::string Plain(const std::string& name, std::int64_t place, int commas) {
  const int off = commas > kGoodCommas ? commas - kGoodCommas : kGoodCommas - commas;
  return name + ":" + std::to_string(place + 1) + ": " + std::to_string(commas) +
         (commas == 1 ? " comma" : " commas") + (commas > kGoodCommas ? ": remove " : ": add ") +
         std::to_string(off) + "\n";
}

TEST(FileReport, ProblemLinesAreThoseOfThePlainWords) {
  std::mt19937 rng(9);
  const std::string names[] = {"a", "dir.cat", std::string(200, 'n'), std::string(300000, 'm')};
  // Where the numbers begin: below a carry into a new digit, and far up.
  const std::int64_t starts[] = {0, 5, 95, 996, 99990, 999999995, 99999999999990};
  for (const std::string& name : names) {
    for (const std::int64_t start : starts) {
      SCOPED_TRACE(std::to_string(name.size()) + " bytes of name, from " + std::to_string(start));
      const int fd = ::memfd_create("report", MFD_CLOEXEC);
      std::string expected;
      {
        FdOutput out(fd);
        FdOutput err(2);
        const std::unique_ptr<ReportWriter> report =
            MakeReportWriter(ReportFormat::kGnu, ReportStreams{out, err}, false, false);
        report->BeginFile(name);
        std::int64_t place = start;
        // A name longer than the output's piece is written in parts: a few lines show it.
        const int runs = name.size() > FdOutput::kPiece ? 1 : 40;
        const int perRun = name.size() > FdOutput::kPiece ? 3 : 50;
        for (int run = 0; run < runs; ++run) {
          std::vector<LineCount> listed;
          const std::int64_t first = place;
          int line = 0;
          for (int k = 0; k < perRun; ++k) {
            // Mostly the next line or close by, now and then a jump.
            line += rng() % 8 == 0 ? 1 + static_cast<int>(rng() % 5000)
                                   : 1 + static_cast<int>(rng() % 3);
            int commas = static_cast<int>(rng() % 8);
            if (rng() % 10 == 0) commas = static_cast<int>(rng() % 300);
            if (commas == kGoodCommas) commas = 0;
            listed.push_back({line, commas});
            expected += Plain(name, first + line, commas);
          }
          ASSERT_TRUE(report->Problems(first, listed.data(), static_cast<int>(listed.size())));
          place = first + line + 1 + static_cast<std::int64_t>(rng() % 20);
        }
        out.Flush();
      }
      const std::string got = Contents(fd);
      ::close(fd);
      ASSERT_EQ(expected.size(), got.size());
      ASSERT_TRUE(expected == got);
    }
  }
}

} // namespace
} // namespace vant

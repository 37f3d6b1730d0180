// Micro-benchmarks: the occurrence counter, the line cutter (ReadLine with CountOccurrences,
// and the one-pass counted scan), and the time a failed open of the sound device takes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

#include "checker/file_table.h"
#include "checker/reading/counted_scan.h"
#include "console/program_end.h"
#include "platform/posix/posix_disk.h"
#include "platform/posix/speaker.h"
#include "platform/posix/terminal.h"
#include "platform/sim/sim_machine.h"
#include "support/count.h"

namespace vant {
namespace {

// Makes n bytes of random letters with a comma wherever the index leaves 3 on division by 17, so
// 50 bytes hold three, at 3, 20 and 37. The fixed seed gives every run the same text.
std::string Line(std::size_t n) {
  std::mt19937 rng(5);
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
    s.push_back(i % 17 == 3 ? ',' : static_cast<char>('a' + rng() % 26));
  return s;
}

void BM_CountComma(benchmark::State& state) {
  const std::string text = Line(static_cast<std::size_t>(state.range(0)));
  // Without DoNotOptimize the compiler could drop a count that nothing uses.
  for (auto _ : state) benchmark::DoNotOptimize(CountOccurrences(text, ","));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CountComma)->Arg(50)->Arg(4096)->Arg(32766);

// Searches the same texts as BM_CountComma for three bytes instead of one, so the two sets of
// figures can be compared.
void BM_CountPattern(benchmark::State& state) {
  const std::string text = Line(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(CountOccurrences(text, "a?c"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CountPattern)->Arg(50)->Arg(4096)->Arg(32766);

// Catalogue-shaped: lines of 40 to 60 bytes with two commas, one in a hundred with three.
std::string Catalogue() {
  std::string bytes;
  std::mt19937 rng(9);
  while (bytes.size() < (8u << 20)) {
    // The length is 40 to 59 before the CR LF, so places 5, 20 and 30 below exist in the shortest
    // line too.
    std::string l(40 + rng() % 20, 'x');
    for (char& c : l) c = static_cast<char>('a' + rng() % 26);
    l[5] = ',';
    l[20] = ',';
    if (rng() % 100 == 0) l[30] = ',';
    bytes += l + "\r\n";
  }
  return bytes;
}

// Reads the catalogue with `read` through the real disk (the file stays in the page cache),
// once per iteration.
template <class Read>
void CutLines(benchmark::State& state, Read read) {
  sim::SimMachine m;
  const std::string bytes = Catalogue();
  // Written once, outside the timed loop. Each iteration then makes its own table and opens the
  // file afresh, because a pass leaves it at its end; the table's destructor closes it.
  m.disk.WriteFile("CAT.TXT", bytes);
  PosixDisk disk(m.disk.WorkDir(), m.disk.WorkDir());
  StringSpace strings(1 << 20);
  for (auto _ : state) {
    FileTable files(disk);
    Str line(strings);
    files.OpenForReading("cat.txt", 1);
    benchmark::DoNotOptimize(read(files, line));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// The two-pass way: ReadLine builds each line in the target and the counter then goes over it
// again. BM_CountedScan sums the same commas without handing over the lines.
void BM_ReadLineAndCount(benchmark::State& state) {
  CutLines(state, [](FileTable& files, Str& line) {
    long total = 0;
    while (files.AtEndOfFile(1) == 0) {
      files.ReadLine(1, line);
      total += CountOccurrences(line.View(), ",");
    }
    return total;
  });
}
BENCHMARK(BM_ReadLineAndCount)->Unit(benchmark::kMillisecond);

void BM_CountedScan(benchmark::State& state) {
  CutLines(state, [](FileTable& files, Str& line) {
    long total = 0;
    CountedScan scan(files.Record(1));
    const std::size_t room = line.Space().Free() + line.Size();
    LineCount unusual[512];
    while (true) {
      const LineRun run = scan.NextLineCounts(room, kGoodCommas, unusual, 512);
      if (run.lines == 0) break;
      total += kGoodCommas * run.lines;
      for (int k = 0; k < run.unusual; ++k) total += unusual[k].count - kGoodCommas;
    }
    return total;
  });
}
BENCHMARK(BM_CountedScan)->Unit(benchmark::kMillisecond);

// The renderer: one frame after a row of the page changed, sent to a pseudo-terminal.
void BM_FrameDiff(benchmark::State& state) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    state.SkipWithError("openpty failed");
    return;
  }
  // A device attributes reply, written before Begin so that it is already waiting should the
  // terminal ask; nothing else here answers from the master side.
  const std::string reply = "\x1b[?62;22c";
  [[maybe_unused]] const ssize_t w = ::write(master, reply.data(), reply.size());
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  sim::SimClock clock;
  {
    // Lives in a scope of its own so that it is destroyed before the master side is closed.
    Terminal term(clock, slave);
    term.Begin();
    char sink[1 << 16];
    int row = 1;
    for (auto _ : state) {
      TextPage& page = term.Page();
      for (int c = 1; c <= 80; ++c)
        page.At(row, c).ch = static_cast<std::uint8_t>('A' + (c + row) % 26);
      row = row % 25 + 1;
      term.Present(true);
      // Drains the frame, or the pseudo-terminal's buffer would fill and block a later write. The
      // master is non-blocking, so the loop ends when nothing is left.
      while (::read(master, sink, sizeof sink) > 0) {
      }
    }
  }
  ::close(master);
}
BENCHMARK(BM_FrameDiff)->Unit(benchmark::kMicrosecond);

void BM_FailedSoundOpen(benchmark::State& state) {
  const std::string conf = "/tmp/vantorellis-bench-asound.conf";
  // ALSA reads the file named by ALSA_CONFIG_PATH in place of its usual configuration, and this
  // one defines pcm.nothing but no default device.
  std::ofstream(conf) << "pcm.nothing { type null }\n";
  ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  sim::SimClock clock;
  for (auto _ : state) {
    // Made anew in each round so that every round has an open to time; as that runs in the
    // background, the round waits for it to finish.
    SpeakerPorts speaker(clock, -1, [] {});
    speaker.OpenInBackground();
    speaker.WaitUntilOpened();
  }
  ::unsetenv("ALSA_CONFIG_PATH");
}
BENCHMARK(BM_FailedSoundOpen)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vant

// Expands to main, which reads the library's own flags and runs the benchmarks registered above.
BENCHMARK_MAIN();

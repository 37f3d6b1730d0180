// What reading the files costs and nothing more: each file named is opened, read front to back
// into a page-aligned buffer of its thread's own (in reads of 256 KiB, or as asked) until a read
// comes back short, one byte of each 64 looked at, and closed, on as many threads as asked (8 by
// default), the files taken in turn. No scan, no report, no look at what kind of file it is: the
// least that any check of every byte of these files must spend, beside which the many-file
// figures are read.
//
//   floor [-t THREADS] [-b READ_BYTES] FILE...
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  int first = 1;
  int threads = 8;
  long read = 256L << 10;
  while (first + 1 < argc && argv[first][0] == '-') {
    if (std::strcmp(argv[first], "-t") == 0) {
      threads = std::atoi(argv[first + 1]);
    } else if (std::strcmp(argv[first], "-b") == 0) {
      read = std::atol(argv[first + 1]);
    } else {
      break;
    }
    first += 2;
  }
  if (threads < 1 || read < 64 || first >= argc) {
    std::fprintf(stderr, "usage: floor [-t THREADS] [-b READ_BYTES] FILE...\n");
    return 2;
  }
  const auto kRead = static_cast<std::size_t>(read);
  std::atomic<int> next{first};
  std::atomic<unsigned long> seen{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    const std::unique_ptr<char, decltype(&std::free)> buffer(
        static_cast<char*>(std::aligned_alloc(4096, (kRead + 4095) / 4096 * 4096)), &std::free);
    if (buffer == nullptr) {
      failed = true;
      return;
    }
    unsigned long sum = 0;
    for (int k = next++; k < argc; k = next++) {
      const int fd = ::open(argv[k], O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        failed = true;
        continue;
      }
      off_t at = 0;
      ssize_t got = 0;
      while ((got = ::pread(fd, buffer.get(), kRead, at)) > 0) {
        for (ssize_t i = 0; i < got; i += 64) sum += static_cast<unsigned char>(buffer.get()[i]);
        at += got;
        // A regular file's read comes back short only at its end.
        if (static_cast<std::size_t>(got) < kRead) break;
      }
      if (got < 0) failed = true;
      ::close(fd);
    }
    seen += sum;
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  // The sum is printed so that the looks at the bytes are not optimised away.
  std::printf("%lu\n", seen.load());
  return failed ? 1 : 0;
}

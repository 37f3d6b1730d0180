// Output gathered in pieces and written on a thread of its own: every byte arrives, in order,
// through a pipe read slowly as through a file; a failure is seen and ends the writes.
#include "batch/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <thread>

namespace vant {
namespace {

TEST(FdOutput, EveryByteArrivesInOrderWhateverTheSizesOfTheWrites) {
  std::mt19937 rng(2);
  std::string expected;
  int fds[2];
  ASSERT_EQ(0, ::pipe2(fds, O_CLOEXEC));
  std::string got;
  // A reader that takes its time, so that the writer waits on a full pipe now and then.
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
      got.append(buf, static_cast<std::size_t>(n));
      if (rng() % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  {
    FdOutput out(fds[1]);
    std::mt19937 sizes(3);
    for (int k = 0; k < 20000; ++k) {
      std::string piece(sizes() % 97, static_cast<char>('a' + k % 26));
      if (k % 5000 == 0) piece.assign(FdOutput::kPiece * 2 + 17, 'L'); // more than a buffer
      expected += piece;
      if (k % 3 == 0) {
        char* at = out.Room(piece.size() % FdOutput::kPiece);
        std::memcpy(at, piece.data(), piece.size() % FdOutput::kPiece);
        out.Took(piece.size() % FdOutput::kPiece);
        expected.resize(expected.size() - piece.size() + piece.size() % FdOutput::kPiece);
      } else {
        out.Append(piece);
      }
      if (k % 7000 == 0) out.Flush();
    }
    EXPECT_EQ(0, out.Error());
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  ASSERT_EQ(expected.size(), got.size());
  EXPECT_TRUE(expected == got);
}

TEST(FdOutput, AFailedWriteIsSeenAndEndsTheWrites) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  FdOutput out(fd);
  const std::string line(100, 'x');
  for (int k = 0; k < 20000 && out.Error() == 0; ++k) out.Append(line);
  out.Flush();
  EXPECT_EQ(ENOSPC, out.Error());
  ::close(fd);
}

} // namespace
} // namespace vant

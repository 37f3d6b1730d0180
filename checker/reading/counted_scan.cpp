/*
 * Hands each request for lines to the kernels of one processor level, fixed when the scan is made.
 * The kernels, NoLineRun and Resume all work on one ScanCore, whose state carries the reading from
 * call to call. The last line stays there in two parts, saved text and a segment still in the
 * record's buffer, which LastLine and TakeLastLine join.
 */
#include "checker/reading/counted_scan.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vant {

namespace {

// The highest level of scan this processor can run.
int DetectScanLevel() {
#if defined(VANT_WIDE_SCAN)
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("popcnt")) return 0;
  // Gathering bits is microcoded, and slow, on the first processors of one family.
  const bool gatherIsFast = __builtin_cpu_supports("bmi2") && !__builtin_cpu_is("amdfam17h");
  // Level 1 still has the vectors and the popcount; without a fast gather, the 512-bit features
  // are not even asked about.
  if (!gatherIsFast) return 1;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return 3;
  return 2;
#else
  return 0;
#endif
}

const int kHighestLevel = DetectScanLevel();

// For runs of lines holding `usual` counted bytes: the order of counted bytes (1) and CRs (0) in
// such lines, as it stands when `phase` of a line's events have been seen, for each usual count
// up to the largest that runs are looked for with.
using UsualOrders = std::array<std::array<std::uint64_t, kMaxUsual + 1>, kMaxUsual + 1>;
constexpr UsualOrders MakeUsualOrders() {
  UsualOrders orders{};
  for (int held = 0; held <= kMaxUsual; ++held) {
    const int period = held + 1; // the counted bytes, then the CR
    for (int phase = 0; phase < period; ++phase) {
      std::uint64_t bits = 0;
      for (int i = 0; i < 64; ++i) {
        // With held 2 and phase 1 the events run 1, 0, 1, 1, 0: one counted byte left, the CR,
        // then whole lines. With held 0 no bit is set, as each event is a CR.
        if ((i + phase) % period != held) bits |= std::uint64_t{1} << i;
      }
      orders[static_cast<std::size_t>(held)][static_cast<std::size_t>(phase)] = bits;
    }
  }
  return orders;
}
constexpr UsualOrders kUsualOrders = MakeUsualOrders();

} // namespace

void AppendText(std::string& text, const std::uint8_t* bytes, std::size_t n) {
  const std::uint8_t* end = bytes + n;
  while (bytes < end) {
    const auto* nul = static_cast<const std::uint8_t*>(
        std::memchr(bytes, 0, static_cast<std::size_t>(end - bytes)));
    const std::uint8_t* upTo = nul != nullptr ? nul : end;
    text.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(upTo - bytes));
    // Steps over the NUL as well, or memchr would find the same one forever; bytes 41 00 42 append
    // "AB".
    bytes = upTo + (nul != nullptr ? 1 : 0);
  }
}

std::size_t TextLength(const std::uint8_t* bytes, std::size_t n) {
  return n - static_cast<std::size_t>(std::count(bytes, bytes + n, std::uint8_t{0}));
}

const std::uint64_t* UsualOrder(int usual) {
  // Null makes a sweep take its lines one by one, so a usual count of -1 needs no table.
  if (usual < 0 || usual > kMaxUsual) return nullptr;
  return kUsualOrders[static_cast<std::size_t>(usual)].data();
}

LineRun ScanCore::NoLineRun(int code) {
  // Kept in the core so that End() can still answer after the call; a code not named here counts
  // as the data's end.
  noLine = code == scancode::kTooLong      ? RunEnd::kTooLong
           : code == scancode::kNoRoom     ? RunEnd::kNoRoom
           : code == scancode::kReadFailed ? RunEnd::kReadFailed
                                           : RunEnd::kDataEnd;
  LineRun none;
  none.end = noLine;
  return none;
}

int CountedScan::HighestLevel() {
  return kHighestLevel;
}

const ScanKernels& CountedScan::KernelsOf(int level) {
  // The clamp keeps a caller from reaching instructions that this processor lacks; the constructor
  // clamps level_ alike, so Level() tells what really runs.
  switch (std::clamp(level, 0, kHighestLevel)) {
#if defined(VANT_WIDE_SCAN)
    case 3:
      return kScanLevel3;
    case 2:
      return kScanLevel2;
    case 1:
      return kScanLevel1;
#endif
    default:
      return kScanLevel0;
  }
}

CountedScan::CountedScan(FileRecord& rec, int level)
    : core_(rec), kernels_(&KernelsOf(level)), level_(std::clamp(level, 0, kHighestLevel)) {}

LineRun CountedScan::NextLineCounts(std::size_t room, int usual, LineCount* unusual, int max) {
  return kernels_->nextLines(core_, room, usual, unusual, max);
}

int CountedScan::NextLineCount(std::size_t room) {
  const int one = kernels_->nextLine(core_, room);
  // A count of 0 is still a line; only negative values are codes.
  if (one >= 0) return one;
  core_.NoLineRun(one);
  return kNoLine;
}

std::string CountedScan::LastLine() const {
  std::string line = core_.st.text;
  const ScanState& st = core_.st;
  if (st.segValid)
    AppendText(line, core_.rec->buffer.data() + st.segStart, st.segEnd - st.segStart);
  return line;
}

bool CountedScan::TakeLastLine(std::string& line) {
  if (!core_.st.started) return false;
  const ScanState& st = core_.st;
  line = st.text;
  if (st.segValid)
    AppendText(line, core_.rec->buffer.data() + st.segStart, st.segEnd - st.segStart);
  core_.st = ScanState{};
  return true;
}

void CountedScan::Resume(std::string lastLine, bool afterBareCr) {
  // A fresh state drops segment offsets into the block that Restart discarded.
  core_.st = ScanState{};
  core_.st.started = true;
  core_.st.text = std::move(lastLine);
  // Measured on the stored text, since lastLine has been moved from.
  core_.st.lineSize = core_.st.text.size();
  core_.st.followerDue = afterBareCr;
}

} // namespace vant

#include "checker/scan/counted_scan.h"

#include <algorithm>
#include <cstring>

#include "checker/scan/line_sweep.h"
#include "checker/scan/scan_masks.h"

namespace vant {

namespace {

// A line's bytes as its text holds them: NULs are dropped wherever they stand. Once for a run of
// lines, so kept out of line (and out of the levels' instruction sets).
[[gnu::noinline]] void AppendText(std::string& text, const std::uint8_t* bytes, std::size_t n) {
  const std::uint8_t* end = bytes + n;
  while (bytes < end) {
    const auto* nul = static_cast<const std::uint8_t*>(
        std::memchr(bytes, 0, static_cast<std::size_t>(end - bytes)));
    const std::uint8_t* upTo = nul != nullptr ? nul : end;
    text.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(upTo - bytes));
    bytes = upTo + (nul != nullptr ? 1 : 0);
  }
}
[[gnu::noinline]] std::size_t TextLength(const std::uint8_t* bytes, std::size_t n) {
  return n - static_cast<std::size_t>(std::count(bytes, bytes + n, std::uint8_t{0}));
}

// Counted by hand where no popcount instruction may be used: the builtin would be a call.
[[gnu::always_inline]] inline int PopcountPlain(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// The highest level of scan this processor can run.
int DetectScanLevel() {
#if defined(VANT_WIDE_SCAN)
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("popcnt")) return 0;
  // Gathering bits is microcoded, and slow, on the first processors of one family.
  const bool gatherIsFast = __builtin_cpu_supports("bmi2") && !__builtin_cpu_is("amdfam17h");
  if (!gatherIsFast) return 1;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return 3;
  return 2;
#else
  return 0;
#endif
}

const int kScanLevel = DetectScanLevel();

// For runs of lines holding `usual` counted bytes: the order of counted bytes (1) and CRs (0) in
// such lines, as it stands when `phase` of a line's events have been seen, for each usual count
// up to the largest that runs are looked for with.
using UsualOrders =
    std::array<std::array<std::uint64_t, CountedScan::kMaxUsual + 1>, CountedScan::kMaxUsual + 1>;
constexpr UsualOrders MakeUsualOrders() {
  UsualOrders orders{};
  for (int held = 0; held <= CountedScan::kMaxUsual; ++held) {
    const int period = held + 1; // the counted bytes, then the CR
    for (int phase = 0; phase < period; ++phase) {
      std::uint64_t bits = 0;
      for (int i = 0; i < 64; ++i) {
        if ((i + phase) % period != held) bits |= std::uint64_t{1} << i;
      }
      orders[static_cast<std::size_t>(held)][static_cast<std::size_t>(phase)] = bits;
    }
  }
  return orders;
}
constexpr UsualOrders kUsualOrders = MakeUsualOrders();

} // namespace

int CountedScan::HighestLevel() {
  return kScanLevel;
}

CountedScan::CountedScan(FileRecord& rec, int level)
    : rec_(rec), level_(std::clamp(level, 0, kScanLevel)) {}

template <int kLevel>
[[gnu::always_inline]] inline int CountedScan::ScanState::Pop(std::uint64_t x) {
  if constexpr (kLevel >= 1) {
    return __builtin_popcountll(x);
  } else {
    return PopcountPlain(x);
  }
}

template <int kLevel>
[[gnu::always_inline]] inline void CountedScan::ScanState::Masks(const FileRecord& rec) {
  // Only the words that hold bytes of the read: a short read (at the end of the data, or from a
  // source that delivers a little at a time) costs no more than its bytes.
  const std::size_t words = std::min(kBlockWords, (rec.bytesInBuffer + 63) / 64);
#if defined(VANT_WIDE_SCAN)
  if constexpr (kLevel >= 3) {
    BlockMasks512(rec.buffer.data(), counted, special.data(), count.data(), crs.data(), lfs.data(),
                  words);
  } else if constexpr (kLevel >= 1) {
    BlockMasksWide(rec.buffer.data(), counted, special.data(), count.data(), crs.data(), lfs.data(),
                   words);
  } else {
    BlockMasksPlain(rec.buffer.data(), counted, special.data(), count.data(), crs.data(),
                    lfs.data(), words);
  }
#else
  BlockMasksPlain(rec.buffer.data(), counted, special.data(), count.data(), crs.data(), lfs.data(),
                  words);
#endif
  // Bytes past what the read delivered are stale: they are neither special nor counted.
  for (std::size_t w = words; w < kBlockWords; ++w) {
    special[w] = count[w] = crs[w] = lfs[w] = 0;
  }
  if (const std::size_t tail = rec.bytesInBuffer % 64; tail != 0 && words > 0) {
    const std::uint64_t keep = (std::uint64_t{1} << tail) - 1;
    special[words - 1] &= keep;
    count[words - 1] &= keep;
    crs[words - 1] &= keep;
    lfs[words - 1] &= keep;
  }
  // For the lines of the block taken CR by CR (where the processor runs no sweep): the counted
  // bytes before each word, and the bytes that end a run of plain lines (anything special but a
  // CR, and a LF that follows one).
  std::uint64_t carry = 0;
  int before = 0;
  for (std::size_t w = 0; w < kBlockWords; ++w) {
    countBefore[w] = before;
    before += Pop<kLevel>(count[w]);
    const std::uint64_t afterCr = (crs[w] << 1) | carry;
    carry = crs[w] >> 63;
    odd[w] = special[w] & ~crs[w] & ~(lfs[w] & afterCr);
  }
}

[[gnu::always_inline]] inline std::size_t CountedScan::ScanState::NextIn(
    const std::array<std::uint64_t, kBlock / 64>& mask, std::size_t pos, std::size_t end) {
  std::size_t w = pos >> 6;
  if (w >= kBlockWords) return end;
  std::uint64_t bits = mask[w] & (~std::uint64_t{0} << (pos & 63));
  while (bits == 0) {
    if (++w >= kBlockWords) return end;
    bits = mask[w];
  }
  const std::size_t at = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
  return at < end ? at : end;
}

template <int kLevel>
[[gnu::always_inline]] inline int CountedScan::ScanState::Counted(std::size_t from,
                                                                  std::size_t to) const {
  if (from >= to) return 0;
  const std::size_t wa = from >> 6;
  const std::size_t wb = (to - 1) >> 6;
  const std::uint64_t lowMask = ~std::uint64_t{0} << (from & 63);
  const std::uint64_t highMask = ~std::uint64_t{0} >> (63 - ((to - 1) & 63));
  if (wa == wb) return Pop<kLevel>(count[wa] & lowMask & highMask);
  int n = Pop<kLevel>(count[wa] & lowMask);
  for (std::size_t w = wa + 1; w < wb; ++w) n += Pop<kLevel>(count[w]);
  return n + Pop<kLevel>(count[wb] & highMask);
}

template <int kLevel>
[[gnu::always_inline]] inline bool CountedScan::ScanFill(const Site& site) {
  FileRecord& rec = rec_;
  ScanState& st = st_;
  if (rec.dataMayFollow && rec.readPos < rec.bytesInBuffer) return true;
  // The block may be replaced: keep what the line read so far, or the last line.
  if (st.segValid) {
    AppendText(st.text, rec.buffer.data() + st.segStart, st.segEnd - st.segStart);
    st.segValid = false;
  }
  if (!rec.dataMayFollow) return false;
  const bool more = rec.Fill(site);
  if (more) st.Masks<kLevel>(rec);
  return more;
}

void CountedScan::Begin(const Str& target) {
  st_.started = true;
  st_.targetSize = target.Size();
}

// After Resume: the byte after the CR that ended the line before, read as ReadLine reads it (a
// failure there is ReadLine's). False when the data ended.
template <int kLevel>
[[gnu::always_inline]] inline bool CountedScan::TakeFollower(const Site& site) {
  st_.followerDue = false;
  if (!ScanFill<kLevel>(site)) return false;
  if (TakeLineEndFollower(rec_, rec_.readPos)) st_.ctrlZ = true;
  return rec_.dataMayFollow;
}

template <int kLevel>
[[gnu::always_inline]] inline int CountedScan::NextLineCountOf(const Str& target,
                                                               const ReadSites& sites) {
  FileRecord& rec = rec_;
  ScanState& st = st_;
  if (!st.started) {
    Begin(target);
    if (rec.readPos < rec.bytesInBuffer) st.Masks<kLevel>(rec);
  }
  if (st.followerDue && !TakeFollower<kLevel>(sites.readLine)) return kNoLine;
  // As AtEndOfFile: is there a byte to begin a line with?
  if (!ScanFill<kLevel>(sites.atEnd)) return kNoLine;
  if (rec.buffer[rec.readPos] == kCtrlZ) {
    rec.dataMayFollow = false;
    st.ctrlZ = true;
    return kNoLine;
  }
  // A new line: the one before is no longer the last.
  if (!st.text.empty()) st.text.clear();
  st.lastLineCut = false;
  st.lastCrBare = false;
  StringSpace& space = target.Space();
  // The room a ReadLine would see: the target still holds the line before this one.
  const std::size_t room = space.Free() + st.targetSize - st.lineSize;
  // The position, the end and the line so far are kept in locals and written back to the record
  // and the scan state before any routine that reads them is called.
  std::size_t pos = rec.readPos;
  std::size_t end = rec.bytesInBuffer;
  std::size_t segStart = pos;
  std::size_t length = 0;
  int counted = 0;
  int lfs = 0; // kept as text
  bool lastKeptWasLF = false;
  auto refill = [&](std::size_t segEnd) __attribute__((always_inline)) {
    rec.readPos = pos;
    st.segValid = true;
    st.segStart = segStart;
    st.segEnd = segEnd;
    const bool more = ScanFill<kLevel>(sites.readLine);
    pos = rec.readPos;
    end = rec.bytesInBuffer;
    segStart = pos;
    return more;
  };
  std::size_t segEnd = pos;
  while (true) {
    if (pos >= end) {
      if (!refill(end)) {
        segEnd = segStart;
        st.lastLineCut = true;
        break;
      }
      segEnd = pos;
    }
    const std::size_t e = ScanState::NextIn(st.special, pos, end);
    if (e > pos) {
      counted += st.Counted<kLevel>(pos, e);
      length += e - pos;
      lastKeptWasLF = false;
      pos = e;
      segEnd = e;
      if (!LineFits(length, room)) {
        rec.readPos = pos;
        CountLineLfs(lfs);
        return WhyLineDoesNotFit(length) == NoLine::kTooLong ? kLineTooLong : kLineNoRoom;
      }
    }
    if (e >= end) continue;
    const std::uint8_t b = rec.buffer[e];
    if (b == kNUL) {
      // Dropped: the bytes before it are kept apart, the line goes on after it.
      if (e > segStart) {
        st.text.append(reinterpret_cast<const char*>(rec.buffer.data() + segStart), e - segStart);
      }
      pos = e + SkipNuls(rec.buffer.data() + e, end - e);
      segStart = segEnd = pos;
      continue;
    }
    if (b == kCtrlZ) {
      rec.dataMayFollow = false;
      st.ctrlZ = true;
      st.lastLineCut = true;
      segEnd = e;
      break;
    }
    if (b == kLF || lastKeptWasLF) {
      // A LF, or a CR right after one: both stay in the text.
      lastKeptWasLF = b == kLF;
      lfs += lastKeptWasLF ? 1 : 0;
      ++length;
      pos = e + 1;
      segEnd = pos;
      if (!LineFits(length, room)) {
        rec.readPos = pos;
        CountLineLfs(lfs);
        return WhyLineDoesNotFit(length) == NoLine::kTooLong ? kLineTooLong : kLineNoRoom;
      }
      continue;
    }
    // A CR ends the line; a LF right after it goes with it.
    segEnd = e;
    pos = e + 1;
    if (pos < end) {
      if (TakeLineEndFollower(rec, pos)) st.ctrlZ = true;
    } else if (refill(segEnd)) {
      // The line's bytes went to the kept text with the old block.
      segEnd = segStart;
      if (TakeLineEndFollower(rec, pos)) st.ctrlZ = true;
    } else {
      segEnd = segStart;
      st.lastCrBare = true;
    }
    break;
  }
  rec.readPos = pos;
  st.segValid = true;
  st.segStart = segStart;
  st.segEnd = segEnd;
  st.lineSize = length;
  CountLineLfs(lfs);
  return counted;
}

void CountedScan::TookSweptLines() {
  st_.lastLineCut = false;
  st_.lastCrBare = false;
}

// A sweep over the block or past it hands its lines over together before anything that could
// fail, so it needs room for any line it may take beside the one the target holds.
[[gnu::always_inline]] inline bool CountedScan::Sweepable(const Str& target,
                                                          std::size_t room) const {
  return st_.started && !st_.followerDue && rec_.dataMayFollow &&
         target.Space().Free() + st_.targetSize >= st_.lineSize + room;
}

// The order of a usual line's events, for comparing whole words; none for a count too large.
[[gnu::always_inline]] inline const std::uint64_t* CountedScan::UsualOrder(int usual) {
  if (usual < 0 || usual > kMaxUsual) return nullptr;
  return kUsualOrders[static_cast<std::size_t>(usual)].data();
}

// Where the line after the CR at c of the block begins.
[[gnu::always_inline]] inline std::size_t CountedScan::ScanState::After(std::size_t c) const {
  const std::size_t next = c + 1;
  return next + ((lfs[next >> 6] >> (next & 63)) & 1u);
}

// The counted bytes before position x of the block.
template <int kLevel>
[[gnu::always_inline]] inline int CountedScan::ScanState::CountedBefore(std::size_t x) const {
  const std::size_t w = x >> 6;
  if (w >= kBlockWords) return countBefore[kBlockWords - 1] + Pop<kLevel>(count[kBlockWords - 1]);
  const std::uint64_t below = (std::uint64_t{1} << (x & 63)) - 1;
  return countBefore[w] + Pop<kLevel>(count[w] & below);
}

// The lines that lie wholly in the block from the read position on, each ended by a CR whose
// next byte is in the block too, in one sweep; those not usual go to list, at most room of them.
template <int kLevel>
[[gnu::always_inline]] inline LineRun CountedScan::SweepBlock(const Str& target, int usual,
                                                              LineCount* list, int room) {
#if defined(VANT_WIDE_SCAN)
  if constexpr (kLevel >= 2) {
    FileRecord& rec = rec_;
    ScanState& st = st_;
    const std::size_t start = rec.readPos;
    if (room <= 0 || !Sweepable(target, 3 * kBlock) || rec.bytesInBuffer <= start + 1) {
      return LineRun{};
    }
    const Span span =
        SweepAhead(rec.buffer.data() + start, rec.bytesInBuffer - start, st.counted, kLevel >= 3,
                   LineSoFar{}, usual, UsualOrder(usual), list, room, st.loneLfs, countLoneLfs_);
    // Where they are counted, the rest of a block is too short to say that the lone LFs are
    // over: only a sweep past it turns their loop off again, so that their lines are seldom
    // taken by the other loop, which counts them afterwards.
    st.loneLfs = span.metLoneLfs || (countLoneLfs_ && st.loneLfs);
    loneLfs_ += LoneLfCount{span.loneLfs, span.loneLfLines};
    if (span.lines > 0) {
      // The last line's text begins after the CR before its own, or at the start.
      const std::size_t lastCr = start + span.lastCr;
      const std::size_t lastStart = span.prevCr == kNone ? start : st.After(start + span.prevCr);
      rec.readPos = st.After(lastCr);
      st.text.clear();
      st.segValid = true;
      st.segStart = lastStart;
      st.segEnd = lastCr;
      st.lineSize = TextLength(rec.buffer.data() + lastStart, lastCr - lastStart);
      TookSweptLines();
    }
    return LineRun{span.lines, span.unusual};
  }
#endif
  (void)target;
  (void)usual;
  (void)list;
  (void)room;
  return LineRun{};
}

// The lines from the rest of the block on through what the source has read ahead, when the rest
// of the block is the start of a line; the record is left holding the block in which they end,
// as reads of single blocks would have left it.
template <int kLevel>
[[gnu::always_inline]] inline LineRun CountedScan::SweepPastBlock(const Str& target, int usual,
                                                                  LineCount* list, int max) {
#if defined(VANT_WIDE_SCAN)
  if constexpr (kLevel >= 2) {
    FileRecord& rec = rec_;
    ScanState& st = st_;
    const std::size_t start = rec.readPos;
    if (rec.bytesInBuffer != kBlock || !Sweepable(target, 8 * kBlock)) return LineRun{};
    // The rest of the block must be the start of a line, whose state the sweep goes on from.
    LineSoFar so{};
    if (start < kBlock) {
      const std::optional<LineSoFar> tail =
          LineStartAtBlockEnd(rec.buffer.data(), start, st.counted, kLevel >= 3);
      if (!tail) return LineRun{};
      so = *tail;
    }
    const AheadBytes ahead = rec.source->ReadAhead(static_cast<std::uint16_t>(kBlock));
    if (ahead.size < 2) return LineRun{};
    const Span span = SweepAhead(ahead.data, ahead.size, st.counted, kLevel >= 3, so, usual,
                                 UsualOrder(usual), list, max, st.loneLfs, countLoneLfs_);
    st.loneLfs = span.metLoneLfs;
    if (span.lines == 0) return LineRun{};
    loneLfs_ += LoneLfCount{span.loneLfs, span.loneLfLines};
    const std::uint8_t* bytes = ahead.data;
    auto afterAhead = [bytes](std::size_t c) { return c + 1 + (bytes[c + 1] == kLF ? 1u : 0u); };
    // The last line's text, from wherever it began: the kept text is all TakeLastLine needs, as
    // the record is about to hold another block.
    st.text.clear();
    std::size_t from = 0;
    if (span.prevCr == kNone) {
      AppendText(st.text, rec.buffer.data() + start, kBlock - start);
    } else {
      from = afterAhead(span.prevCr);
    }
    AppendText(st.text, bytes + from, span.lastCr - from);
    st.segValid = false;
    st.lineSize = st.text.size();
    // The record holds the block in which the next line begins, read up to there.
    const std::size_t end = afterAhead(span.lastCr);
    const std::size_t blockStart = (end - 1) / kBlock * kBlock;
    const std::size_t blockLen = std::min(kBlock, ahead.size - blockStart);
    std::memcpy(rec.buffer.data(), bytes + blockStart, blockLen);
    rec.bytesInBuffer = blockLen;
    rec.readPos = end - blockStart;
    rec.source->TakeAhead(static_cast<std::uint16_t>(kBlock), blockStart + blockLen);
    st.Masks<kLevel>(rec);
    TookSweptLines();
    return LineRun{span.lines, span.unusual};
  }
#endif
  (void)target;
  (void)usual;
  (void)list;
  (void)max;
  return LineRun{};
}

// Without the sweep's instructions: the lines wholly in the block one CR at a time, up to the
// first byte that needs the line-by-line reading (a NUL, a Ctrl-Z, a LF that follows no CR); each
// CR's next byte must lie before it too.
template <int kLevel>
[[gnu::always_inline]] inline LineRun CountedScan::SweepBlockByCrs(const Str& target, int usual,
                                                                   LineCount* list, int max) {
  FileRecord& rec = rec_;
  ScanState& st = st_;
  if (!Sweepable(target, 3 * kBlock)) return LineRun{};
  const std::size_t start = rec.readPos;
  const std::size_t limit = ScanState::NextIn(st.odd, start, rec.bytesInBuffer);
  LineRun run;
  std::size_t lineStart = start;
  std::size_t lastStart = 0;
  std::size_t lastEnd = 0;
  int countAtStart = st.CountedBefore<kLevel>(start);
  bool done = false;
  for (std::size_t w = start >> 6; !done && w < kBlockWords && (w << 6) < limit; ++w) {
    std::uint64_t bits = st.crs[w];
    if (w == (start >> 6)) bits &= ~std::uint64_t{0} << (start & 63);
    for (; bits != 0 && !done; bits &= bits - 1) {
      const std::size_t c = (w << 6) + static_cast<std::size_t>(__builtin_ctzll(bits));
      if (c + 1 >= limit) break;
      const int countAtCr = st.CountedBefore<kLevel>(c);
      const int count = countAtCr - countAtStart; // neither a CR nor a LF is counted
      if (count != usual) list[run.unusual++] = LineCount{run.lines, count};
      ++run.lines;
      lastStart = lineStart;
      lastEnd = c;
      lineStart = st.After(c);
      countAtStart = countAtCr;
      done = run.unusual == max;
    }
    if (bits != 0) done = true; // stopped at the limit
  }
  if (run.lines > 0) {
    rec.readPos = lineStart;
    st.text.clear();
    st.segValid = true;
    st.segStart = lastStart;
    st.segEnd = lastEnd;
    st.lineSize = lastEnd - lastStart;
    TookSweptLines();
  }
  return run;
}

LineRun CountedScan::NoLineRun(int code) {
  noLine_ = code == kLineTooLong  ? NoLine::kTooLong
            : code == kLineNoRoom ? NoLine::kNoRoom
                                  : NoLine::kDataEnd;
  LineRun none;
  none.end = noLine_;
  return none;
}

template <int kLevel>
[[gnu::always_inline]] inline LineRun CountedScan::NextLineCountsOf(const Str& target, int usual,
                                                                    LineCount* unusual, int max,
                                                                    const ReadSites& sites) {
  // The lines wholly in the block: none of them can fail (no read, and room for any line of one
  // block), so they are handed over together before anything that could.
  if (const LineRun run = SweepBlock<kLevel>(target, usual, unusual, max); run.lines > 0) {
    return run;
  }
  // From the block's end on, through what the source already holds; no read is made there
  // either.
  if (const LineRun run = SweepPastBlock<kLevel>(target, usual, unusual, max); run.lines > 0) {
    return run;
  }
  if constexpr (kLevel < 2) {
    if (const LineRun run = SweepBlockByCrs<kLevel>(target, usual, unusual, max); run.lines > 0) {
      return run;
    }
  }
  // Everything else is read line by line; nearly always that is the line that runs into the
  // next block, and the usual lines after it in that block go with it.
  const int one = NextLineCountOf<kLevel>(target, sites);
  if (one < 0) return NoLineRun(one);
  LineRun run{1, 0};
  if (one != usual) unusual[run.unusual++] = LineCount{0, one};
  const LineRun more = SweepBlock<kLevel>(target, usual, unusual + run.unusual, max - run.unusual);
  for (int k = 0; k < more.unusual; ++k) ++unusual[run.unusual + k].line;
  run.lines += more.lines;
  run.unusual += more.unusual;
  return run;
}

// Each level compiled for the instructions it may use.
template <>
int CountedScan::NextLineCountAt<0>(const Str& target, const ReadSites& sites) {
  return NextLineCountOf<0>(target, sites);
}
template <>
LineRun CountedScan::NextLineCountsAt<0>(const Str& target, int usual, LineCount* unusual, int max,
                                         const ReadSites& sites) {
  return NextLineCountsOf<0>(target, usual, unusual, max, sites);
}
#if defined(VANT_WIDE_SCAN)
template <>
[[gnu::target("avx2,popcnt,bmi")]] int CountedScan::NextLineCountAt<1>(const Str& target,
                                                                       const ReadSites& sites) {
  return NextLineCountOf<1>(target, sites);
}
template <>
[[gnu::target("avx2,popcnt,bmi")]] LineRun CountedScan::NextLineCountsAt<1>(
    const Str& target, int usual, LineCount* unusual, int max, const ReadSites& sites) {
  return NextLineCountsOf<1>(target, usual, unusual, max, sites);
}
template <>
[[gnu::target("avx2,popcnt,bmi,bmi2")]] int CountedScan::NextLineCountAt<2>(
    const Str& target, const ReadSites& sites) {
  return NextLineCountOf<2>(target, sites);
}
template <>
[[gnu::target("avx2,popcnt,bmi,bmi2")]] LineRun CountedScan::NextLineCountsAt<2>(
    const Str& target, int usual, LineCount* unusual, int max, const ReadSites& sites) {
  return NextLineCountsOf<2>(target, usual, unusual, max, sites);
}
template <>
[[gnu::target("avx512f,avx512bw,avx2,popcnt,bmi,bmi2")]] int CountedScan::NextLineCountAt<3>(
    const Str& target, const ReadSites& sites) {
  return NextLineCountOf<3>(target, sites);
}
template <>
[[gnu::target("avx512f,avx512bw,avx2,popcnt,bmi,bmi2")]] LineRun CountedScan::NextLineCountsAt<3>(
    const Str& target, int usual, LineCount* unusual, int max, const ReadSites& sites) {
  return NextLineCountsOf<3>(target, usual, unusual, max, sites);
}
#endif

LineRun CountedScan::NextLineCounts(const Str& target, int usual, LineCount* unusual, int max,
                                    const ReadSites& sites) {
  switch (level_) {
#if defined(VANT_WIDE_SCAN)
    case 3:
      return NextLineCountsAt<3>(target, usual, unusual, max, sites);
    case 2:
      return NextLineCountsAt<2>(target, usual, unusual, max, sites);
    case 1:
      return NextLineCountsAt<1>(target, usual, unusual, max, sites);
#endif
    default:
      return NextLineCountsAt<0>(target, usual, unusual, max, sites);
  }
}

int CountedScan::NextLineCount(const Str& target, const ReadSites& sites) {
  int one = kNoLine;
  switch (level_) {
#if defined(VANT_WIDE_SCAN)
    case 3:
      one = NextLineCountAt<3>(target, sites);
      break;
    case 2:
      one = NextLineCountAt<2>(target, sites);
      break;
    case 1:
      one = NextLineCountAt<1>(target, sites);
      break;
#endif
    default:
      one = NextLineCountAt<0>(target, sites);
      break;
  }
  if (one >= 0) return one;
  NoLineRun(one);
  return kNoLine;
}

std::string CountedScan::LastLine() const {
  std::string line = st_.text;
  if (st_.segValid) AppendText(line, rec_.buffer.data() + st_.segStart, st_.segEnd - st_.segStart);
  return line;
}

void CountedScan::TakeLastLine(Str& target) {
  if (!st_.started) return;
  std::string& line = scratch_;
  line.clear();
  line += st_.text;
  if (st_.segValid) AppendText(line, rec_.buffer.data() + st_.segStart, st_.segEnd - st_.segStart);
  StringSpace& space = target.Space();
  space.Release(target.Size());
  space.TryClaim(line.size());
  target.RawBytes().swap(line);
  st_ = ScanState{};
}

void CountedScan::Resume(std::string lastLine, bool afterBareCr, const Str& target) {
  st_ = ScanState{};
  st_.started = true;
  st_.targetSize = target.Size();
  st_.text = std::move(lastLine);
  st_.lineSize = st_.text.size();
  st_.followerDue = afterBareCr;
}

} // namespace vant

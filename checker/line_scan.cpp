#include <algorithm>
#include <cstring>

#include "checker/file_table.h"
#include "checker/line_scan_masks.h"
#include "checker/line_sweep.h"
#include "checker/piece_feed.h"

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

} // namespace

FileTable::FileTable(Disk& disk) : disk_(disk), level_(kScanLevel) {}

int FileTable::ScanLevel() const {
  return level_;
}

void FileTable::UseScanLevel(int level) {
  level_ = std::clamp(level, 0, kScanLevel);
}

template <int kLevel>
[[gnu::always_inline]] inline int FileTable::ScanState::Pop(std::uint64_t x) {
  if constexpr (kLevel >= 1) {
    return __builtin_popcountll(x);
  } else {
    return PopcountPlain(x);
  }
}

void FileTable::ScanState::LearnUsual(int held) {
  usual = held;
  if (held < 0 || held > kMaxUsual) return;
  const int period = held + 1; // the counted bytes, then the CR
  for (int phase = 0; phase < period; ++phase) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) {
      if ((i + phase) % period != held) bits |= std::uint64_t{1} << i;
    }
    usualOrder[static_cast<std::size_t>(phase)] = bits;
  }
}

template <int kLevel>
[[gnu::always_inline]] inline void FileTable::ScanState::Masks(const Record& rec) {
#if defined(VANT_WIDE_SCAN)
  if constexpr (kLevel >= 3) {
    BlockMasks512(rec.buffer.data(), counted, special.data(), count.data(), crs.data(), lfs.data());
  } else if constexpr (kLevel >= 1) {
    BlockMasksWide(rec.buffer.data(), counted, special.data(), count.data(), crs.data(),
                   lfs.data());
  } else {
    BlockMasksPlain(rec.buffer.data(), counted, special.data(), count.data(), crs.data(),
                    lfs.data());
  }
#else
  BlockMasksPlain(rec.buffer.data(), counted, special.data(), count.data(), crs.data(), lfs.data());
#endif
  // Bytes past what the read delivered are stale: they are neither special nor counted.
  if (rec.bytesInBuffer < kBlock) {
    for (std::size_t w = 0; w < kBlockWords; ++w) {
      const std::size_t lo = w * 64;
      std::uint64_t keep = 0;
      if (rec.bytesInBuffer >= lo + 64) {
        keep = ~std::uint64_t{0};
      } else if (rec.bytesInBuffer > lo) {
        keep = (std::uint64_t{1} << (rec.bytesInBuffer - lo)) - 1;
      }
      special[w] &= keep;
      count[w] &= keep;
      crs[w] &= keep;
      lfs[w] &= keep;
    }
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

[[gnu::always_inline]] inline std::size_t FileTable::ScanState::NextIn(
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
[[gnu::always_inline]] inline int FileTable::ScanState::Counted(std::size_t from,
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
[[gnu::always_inline]] inline bool FileTable::ScanFill(Record& rec, ScanState& st,
                                                       const Site& site) {
  if (rec.dataMayFollow && rec.readPos < rec.bytesInBuffer) return true;
  // The block may be replaced: keep what the line read so far, or the last line.
  if (st.segValid) {
    AppendText(st.text, rec.buffer.data() + st.segStart, st.segEnd - st.segStart);
    st.segValid = false;
  }
  if (!rec.dataMayFollow) return false;
  const bool more = Fill(rec, site);
  if (more) st.Masks<kLevel>(rec);
  return more;
}

template <int kLevel>
[[gnu::always_inline]] inline int FileTable::NextLineCountOf(std::int16_t number, const Str& target,
                                                             const ReadSites& sites) {
  Record& rec = Get(number, sites.atEnd);
  ScanState& st = scan_;
  if (!st.active || st.number != number) {
    st = ScanState{};
    st.active = true;
    st.number = number;
    st.targetSize = target.Size();
    if (rec.readPos < rec.bytesInBuffer) st.Masks<kLevel>(rec);
  }
  // As AtEndOfFile: is there a byte to begin a line with?
  if (!ScanFill<kLevel>(rec, st, sites.atEnd)) return kNoLine;
  if (rec.buffer[rec.readPos] == kCtrlZ) {
    rec.dataMayFollow = false;
    return kNoLine;
  }
  // A new line: the one before is no longer the last.
  if (!st.text.empty()) st.text.clear();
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
  bool lastKeptWasLF = false;
  auto refill = [&](std::size_t segEnd) __attribute__((always_inline)) {
    rec.readPos = pos;
    st.segValid = true;
    st.segStart = segStart;
    st.segEnd = segEnd;
    const bool more = ScanFill<kLevel>(rec, st, sites.readLine);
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
        RaiseLineTooLong(length, sites.readLine);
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
      segEnd = e;
      break;
    }
    if (b == kLF || lastKeptWasLF) {
      // A LF, or a CR right after one: both stay in the text.
      lastKeptWasLF = b == kLF;
      ++length;
      pos = e + 1;
      segEnd = pos;
      if (!LineFits(length, room)) {
        rec.readPos = pos;
        RaiseLineTooLong(length, sites.readLine);
      }
      continue;
    }
    // A CR ends the line; a LF right after it goes with it.
    segEnd = e;
    pos = e + 1;
    if (pos < end) {
      TakeLineEndFollower(rec, pos);
    } else if (refill(segEnd)) {
      // The line's bytes went to the kept text with the old block.
      segEnd = segStart;
      TakeLineEndFollower(rec, pos);
    } else {
      segEnd = segStart;
    }
    break;
  }
  rec.readPos = pos;
  st.segValid = true;
  st.segStart = segStart;
  st.segEnd = segEnd;
  st.lineSize = length;
  return counted;
}

// A sweep over the block or past it hands its lines over together before anything that could
// fail, so it needs room for any line it may take beside the one the target holds, and the scan
// of this file must be under way.
[[gnu::always_inline]] inline bool FileTable::Sweepable(const Record& rec, std::int16_t number,
                                                        const Str& target, std::size_t room) const {
  const ScanState& st = scan_;
  return st.active && st.number == number && rec.dataMayFollow &&
         target.Space().Free() + st.targetSize >= st.lineSize + room;
}

// The order of a usual line's events, for comparing whole words; none for a count too large.
[[gnu::always_inline]] inline const std::uint64_t* FileTable::UsualOrder(int usual) {
  if (usual < 0 || usual > kMaxUsual) return nullptr;
  if (usual != scan_.usual) scan_.LearnUsual(usual);
  return scan_.usualOrder.data();
}

// Where the line after the CR at c of the block begins.
[[gnu::always_inline]] inline std::size_t FileTable::ScanState::After(std::size_t c) const {
  const std::size_t next = c + 1;
  return next + ((lfs[next >> 6] >> (next & 63)) & 1u);
}

// The counted bytes before position x of the block.
template <int kLevel>
[[gnu::always_inline]] inline int FileTable::ScanState::CountedBefore(std::size_t x) const {
  const std::size_t w = x >> 6;
  if (w >= kBlockWords) return countBefore[kBlockWords - 1] + Pop<kLevel>(count[kBlockWords - 1]);
  const std::uint64_t below = (std::uint64_t{1} << (x & 63)) - 1;
  return countBefore[w] + Pop<kLevel>(count[w] & below);
}

// The lines that lie wholly in the block from the read position on, each ended by a CR whose
// next byte is in the block too, in one sweep; those not usual go to list, at most room of them.
template <int kLevel>
[[gnu::always_inline]] inline FileTable::LineRun FileTable::SweepBlock(Record& rec,
                                                                       std::int16_t number,
                                                                       const Str& target, int usual,
                                                                       LineCount* list, int room) {
#if defined(VANT_WIDE_SCAN)
  if constexpr (kLevel >= 2) {
    ScanState& st = scan_;
    const std::size_t start = rec.readPos;
    if (room <= 0 || !Sweepable(rec, number, target, 3 * kBlock) ||
        rec.bytesInBuffer <= start + 1) {
      return LineRun{};
    }
    const Span span =
        SweepAhead(rec.buffer.data() + start, rec.bytesInBuffer - start, st.counted, kLevel >= 3,
                   LineSoFar{}, usual, UsualOrder(usual), list, room, st.loneLfs);
    st.loneLfs = span.loneLfWords > 0;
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
    }
    return LineRun{span.lines, span.unusual};
  }
#endif
  (void)rec;
  (void)number;
  (void)target;
  (void)usual;
  (void)list;
  (void)room;
  return LineRun{};
}

// The lines from the rest of the block on through what the disk has read ahead, when the rest of
// the block is the start of a line; the record is left holding the block in which they end, as
// reads of single blocks would have left it.
template <int kLevel>
[[gnu::always_inline]] inline FileTable::LineRun FileTable::SweepPastBlock(
    Record& rec, std::int16_t number, const Str& target, int usual, LineCount* list, int max) {
#if defined(VANT_WIDE_SCAN)
  if constexpr (kLevel >= 2) {
    ScanState& st = scan_;
    const std::size_t start = rec.readPos;
    if (rec.bytesInBuffer != kBlock || !Sweepable(rec, number, target, 8 * kBlock)) {
      return LineRun{};
    }
    // The rest of the block must be the start of a line, whose state the sweep goes on from.
    LineSoFar so{};
    if (start < kBlock) {
      const std::optional<LineSoFar> tail =
          LineStartAtBlockEnd(rec.buffer.data(), start, st.counted, kLevel >= 3);
      if (!tail) return LineRun{};
      so = *tail;
    }
    const Disk::Ahead ahead = disk_.ReadAhead(rec.handle, static_cast<std::uint16_t>(kBlock));
    if (ahead.size < 2) return LineRun{};
    const Span span = SweepAhead(ahead.data, ahead.size, st.counted, kLevel >= 3, so, usual,
                                 UsualOrder(usual), list, max, st.loneLfs);
    st.loneLfs = span.loneLfWords > 0;
    if (span.lines == 0) return LineRun{};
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
    disk_.TakeAhead(rec.handle, static_cast<std::uint16_t>(kBlock), blockStart + blockLen);
    st.Masks<kLevel>(rec);
    return LineRun{span.lines, span.unusual};
  }
#endif
  (void)rec;
  (void)number;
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
[[gnu::always_inline]] inline FileTable::LineRun FileTable::SweepBlockByCrs(
    Record& rec, std::int16_t number, const Str& target, int usual, LineCount* list, int max) {
  ScanState& st = scan_;
  if (!Sweepable(rec, number, target, 3 * kBlock)) return LineRun{};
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
  }
  return run;
}

template <int kLevel>
[[gnu::always_inline]] inline FileTable::LineRun FileTable::NextLineCountsOf(
    std::int16_t number, const Str& target, int usual, LineCount* unusual, int max,
    const ReadSites& sites) {
  Record& rec = Get(number, sites.atEnd);
  // The lines wholly in the block: none of them can fail (no read, and room for any line of one
  // block), so they are handed over together before anything that could.
  if (const LineRun run = SweepBlock<kLevel>(rec, number, target, usual, unusual, max);
      run.lines > 0) {
    return run;
  }
  // From the block's end on, through what the disk already holds; no read is made there either.
  if (const LineRun run = SweepPastBlock<kLevel>(rec, number, target, usual, unusual, max);
      run.lines > 0) {
    return run;
  }
  if constexpr (kLevel < 2) {
    if (const LineRun run = SweepBlockByCrs<kLevel>(rec, number, target, usual, unusual, max);
        run.lines > 0) {
      return run;
    }
  }
  // Everything else is read line by line; nearly always that is the line that runs into the
  // next block, and the usual lines after it in that block go with it.
  const int one = NextLineCountOf<kLevel>(number, target, sites);
  if (one == kNoLine) return LineRun{};
  LineRun run{1, 0};
  if (one != usual) unusual[run.unusual++] = LineCount{0, one};
  const LineRun more =
      SweepBlock<kLevel>(rec, number, target, usual, unusual + run.unusual, max - run.unusual);
  for (int k = 0; k < more.unusual; ++k) ++unusual[run.unusual + k].line;
  run.lines += more.lines;
  run.unusual += more.unusual;
  return run;
}

// Each level compiled for the instructions it may use.
template <>
int FileTable::NextLineCountAt<0>(std::int16_t number, const Str& target, const ReadSites& sites) {
  return NextLineCountOf<0>(number, target, sites);
}
template <>
FileTable::LineRun FileTable::NextLineCountsAt<0>(std::int16_t number, const Str& target, int usual,
                                                  LineCount* unusual, int max,
                                                  const ReadSites& sites) {
  return NextLineCountsOf<0>(number, target, usual, unusual, max, sites);
}
#if defined(VANT_WIDE_SCAN)
template <>
[[gnu::target("avx2,popcnt,bmi")]] int FileTable::NextLineCountAt<1>(std::int16_t number,
                                                                     const Str& target,
                                                                     const ReadSites& sites) {
  return NextLineCountOf<1>(number, target, sites);
}
template <>
[[gnu::target("avx2,popcnt,bmi")]] FileTable::LineRun FileTable::NextLineCountsAt<1>(
    std::int16_t number, const Str& target, int usual, LineCount* unusual, int max,
    const ReadSites& sites) {
  return NextLineCountsOf<1>(number, target, usual, unusual, max, sites);
}
template <>
[[gnu::target("avx2,popcnt,bmi,bmi2")]] int FileTable::NextLineCountAt<2>(std::int16_t number,
                                                                          const Str& target,
                                                                          const ReadSites& sites) {
  return NextLineCountOf<2>(number, target, sites);
}
template <>
[[gnu::target("avx2,popcnt,bmi,bmi2")]] FileTable::LineRun FileTable::NextLineCountsAt<2>(
    std::int16_t number, const Str& target, int usual, LineCount* unusual, int max,
    const ReadSites& sites) {
  return NextLineCountsOf<2>(number, target, usual, unusual, max, sites);
}
template <>
[[gnu::target("avx512f,avx512bw,avx2,popcnt,bmi,bmi2")]] int FileTable::NextLineCountAt<3>(
    std::int16_t number, const Str& target, const ReadSites& sites) {
  return NextLineCountOf<3>(number, target, sites);
}
template <>
[[gnu::target("avx512f,avx512bw,avx2,popcnt,bmi,bmi2")]] FileTable::LineRun
FileTable::NextLineCountsAt<3>(std::int16_t number, const Str& target, int usual,
                               LineCount* unusual, int max, const ReadSites& sites) {
  return NextLineCountsOf<3>(number, target, usual, unusual, max, sites);
}
#endif

FileTable::LineRun FileTable::NextLineCounts(std::int16_t number, const Str& target, int usual,
                                             LineCount* unusual, int max, const ReadSites& sites) {
  if (feed_ != nullptr || FeedStarted(number, target, usual)) {
    const LineRun run = FedLines(number, target, unusual, max, sites.atEnd);
    if (run.lines > 0) return run;
  }
  switch (level_) {
#if defined(VANT_WIDE_SCAN)
    case 3:
      return NextLineCountsAt<3>(number, target, usual, unusual, max, sites);
    case 2:
      return NextLineCountsAt<2>(number, target, usual, unusual, max, sites);
    case 1:
      return NextLineCountsAt<1>(number, target, usual, unusual, max, sites);
#endif
    default:
      return NextLineCountsAt<0>(number, target, usual, unusual, max, sites);
  }
}

int FileTable::NextLineCount(std::int16_t number, const Str& target, const ReadSites& sites) {
  switch (level_) {
#if defined(VANT_WIDE_SCAN)
    case 3:
      return NextLineCountAt<3>(number, target, sites);
    case 2:
      return NextLineCountAt<2>(number, target, sites);
    case 1:
      return NextLineCountAt<1>(number, target, sites);
#endif
    default:
      return NextLineCountAt<0>(number, target, sites);
  }
}

void FileTable::TakeLastLine(std::int16_t number, Str& target, const Site& site) {
  Record& rec = Get(number, site);
  ScanState& st = scan_;
  if (!st.active || st.number != number) return;
  std::string& line = scratch_;
  line.clear();
  line += st.text;
  if (st.segValid) {
    AppendText(line, rec.buffer.data() + st.segStart, st.segEnd - st.segStart);
  }
  StringSpace& space = target.Space();
  space.Release(target.Size());
  space.TryClaim(line.size());
  target.RawBytes().swap(line);
  st = ScanState{};
}

} // namespace vant

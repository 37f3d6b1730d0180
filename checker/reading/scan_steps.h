// The counted scan's steps, one algorithm over the vector layer V of a level: the masks of a
// block, the line-by-line reading through them, and the runs of lines taken a block (or what
// the source holds ahead) at a time, by the sweep where V gathers bits fast and CR by CR where
// it does not.
//
// Included only by the level files (scan_level*.cpp), inside the level's namespace and target
// region, after line_sweep.h: not a header of its own.

// The masks of a block: made once a block is read, and counted in.
template <class V>
struct BlockMasks {
  // The masks of the block that rec holds, for the reading through it.
  [[gnu::always_inline]] static void Make(ScanState& st, const FileRecord& rec) {
    // Only the words that hold bytes of the read: a short read (at the end of the data, or from
    // a source that delivers a little at a time) costs no more than its bytes.
    const std::size_t words = std::min(kBlockWords, (rec.bytesInBuffer + 63) / 64);
    for (std::size_t w = 0; w < words; ++w) {
      const WordClass c = V::Classify(rec.buffer.data() + w * 64, st.counted);
      st.special[w] = SpecialOf(c);
      st.count[w] = c.m.counted;
      st.crs[w] = c.m.crs;
      st.lfs[w] = c.m.lfs;
    }
    // Bytes past what the read delivered are stale: they are neither special nor counted.
    for (std::size_t w = words; w < kBlockWords; ++w) {
      st.special[w] = st.count[w] = st.crs[w] = st.lfs[w] = 0;
    }
    if (const std::size_t tail = rec.bytesInBuffer % 64; tail != 0 && words > 0) {
      const std::uint64_t keep = (std::uint64_t{1} << tail) - 1;
      st.special[words - 1] &= keep;
      st.count[words - 1] &= keep;
      st.crs[words - 1] &= keep;
      st.lfs[words - 1] &= keep;
    }
    // For the lines of the block taken CR by CR (where the level runs no sweep): the counted
    // bytes before each word, and the bytes that end a run of plain lines.
    ReadingCarry carry;
    int before = 0;
    for (std::size_t w = 0; w < kBlockWords; ++w) {
      st.before[w] = before;
      before += V::Pop(st.count[w]);
      const WordMasks m{st.count[w], st.crs[w], st.lfs[w], 0};
      st.breaks[w] = BreaksPlainLines(st.special[w], m, carry);
      carry.cr = st.crs[w] >> 63;
    }
  }

  // The counted bytes of the block in [from, to).
  [[gnu::always_inline]] static int Counted(const ScanState& st, std::size_t from, std::size_t to) {
    if (from >= to) return 0;
    const std::size_t wa = from >> 6;
    const std::size_t wb = (to - 1) >> 6;
    const std::uint64_t lowMask = ~std::uint64_t{0} << (from & 63);
    const std::uint64_t highMask = ~std::uint64_t{0} >> (63 - ((to - 1) & 63));
    if (wa == wb) return V::Pop(st.count[wa] & lowMask & highMask);
    int n = V::Pop(st.count[wa] & lowMask);
    for (std::size_t w = wa + 1; w < wb; ++w) n += V::Pop(st.count[w]);
    return n + V::Pop(st.count[wb] & highMask);
  }

  // The counted bytes before position x of the block.
  [[gnu::always_inline]] static int CountedBefore(const ScanState& st, std::size_t x) {
    const std::size_t w = x >> 6;
    if (w >= kBlockWords) {
      return st.before[kBlockWords - 1] + V::Pop(st.count[kBlockWords - 1]);
    }
    const std::uint64_t below = (std::uint64_t{1} << (x & 63)) - 1;
    return st.before[w] + V::Pop(st.count[w] & below);
  }
};

// Reading blocks into the record as the line-by-line reading needs them.
template <class V>
struct BlockFill {
  // Makes sure an unread byte is in the block, reading the next one where none is (the line's
  // bytes in the block kept first, as the block may be replaced); false at the data's end and
  // when the read fails.
  [[gnu::always_inline]] static bool Fill(ScanCore& core, ReadStep step) {
    FileRecord& rec = *core.rec;
    ScanState& st = core.st;
    if (rec.dataMayFollow && rec.readPos < rec.bytesInBuffer) return true;
    if (st.segValid) {
      AppendText(st.text, rec.buffer.data() + st.segStart, st.segEnd - st.segStart);
      st.segValid = false;
    }
    if (!rec.dataMayFollow) return false;
    const bool more = rec.Fill(step);
    if (more) BlockMasks<V>::Make(st, rec);
    return more;
  }

  // What a step gives where a fill found no byte: the data's end, or the read's failure.
  static int NoByte(const ScanCore& core) {
    return core.rec->failure.Failed() ? scancode::kReadFailed : scancode::kNoLine;
  }

  // After a Resume: the byte after the CR that ended the line before, read as ReadLine reads it
  // (a failure there is inside that line). False when the data ended or the read failed.
  [[gnu::always_inline]] static bool TakeFollower(ScanCore& core) {
    core.st.followerDue = false;
    if (!Fill(core, ReadStep::kInLine)) return false;
    if (TakeLineEndFollower(*core.rec, core.rec->readPos)) core.st.ctrlZ = true;
    return core.rec->dataMayFollow;
  }
};

// One line read through the block's masks as ReadLine reads it, a stretch of plain bytes at a
// time. The position, the end and the line so far are kept here, and written back to the
// record and the scan state before any step that reads them is taken.
template <class V>
class OneLine {
 public:
  // room: what ReadLine would see free, the line before this one still held.
  OneLine(ScanCore& core, std::size_t room)
      : core_(core),
        rec_(*core.rec),
        st_(core.st),
        room_(room),
        pos_(rec_.readPos),
        end_(rec_.bytesInBuffer),
        segStart_(pos_),
        segEnd_(pos_) {}

  // The line's count, or a scancode.
  [[gnu::always_inline]] int Read() {
    while (true) {
      if (pos_ >= end_) {
        if (!NextBlock(end_)) {
          if (rec_.failure.Failed()) return Failed();
          segEnd_ = segStart_;
          st_.lastLineCut = true;
          break;
        }
        segEnd_ = pos_;
      }
      const std::size_t e = ScanState::NextIn(st_.special, pos_, end_);
      if (e > pos_ && !TakeText(e)) return TooLong();
      if (e >= end_) continue;
      switch (rule_.Take(rec_.buffer[e])) {
        case ByteMeaning::kDropped:
          DropNuls(e);
          continue;
        case ByteMeaning::kKeptLf:
        case ByteMeaning::kKeptCr:
          if (!Keep(e)) return TooLong();
          continue;
        case ByteMeaning::kDataEnd:
          rec_.dataMayFollow = false;
          st_.ctrlZ = true;
          st_.lastLineCut = true;
          segEnd_ = e;
          break;
        case ByteMeaning::kLineEnd:
          if (!EndAtCr(e)) return Failed();
          break;
        case ByteMeaning::kText:
          // Not a byte the masks stop at: e is special.
          break;
      }
      break;
    }
    rec_.readPos = pos_;
    st_.segValid = true;
    st_.segStart = segStart_;
    st_.segEnd = segEnd_;
    st_.lineSize = length_;
    core_.CountLineLfs(lfs_);
    return counted_;
  }

 private:
  // The next block, the line's bytes so far (up to segEnd) kept first; false where none came.
  [[gnu::always_inline]] bool NextBlock(std::size_t segEnd) {
    rec_.readPos = pos_;
    st_.segValid = true;
    st_.segStart = segStart_;
    st_.segEnd = segEnd;
    const bool more = BlockFill<V>::Fill(core_, ReadStep::kInLine);
    pos_ = rec_.readPos;
    end_ = rec_.bytesInBuffer;
    segStart_ = pos_;
    return more;
  }
  // The plain bytes up to e; false when the line grew too long with them.
  [[gnu::always_inline]] bool TakeText(std::size_t e) {
    counted_ += BlockMasks<V>::Counted(st_, pos_, e);
    length_ += e - pos_;
    rule_.afterKeptLf = false;
    pos_ = e;
    segEnd_ = e;
    return LineFits(length_, room_);
  }
  // The NULs from e on are dropped: the bytes before them are kept apart, the line goes on
  // after them.
  [[gnu::always_inline]] void DropNuls(std::size_t e) {
    if (e > segStart_) {
      st_.text.append(reinterpret_cast<const char*>(rec_.buffer.data() + segStart_), e - segStart_);
    }
    pos_ = e + 1;
    while (pos_ < end_ && rec_.buffer[pos_] == kNUL) ++pos_;
    segStart_ = segEnd_ = pos_;
  }
  // The LF (or the CR after one) at e stays in the text; false when the line grew too long.
  [[gnu::always_inline]] bool Keep(std::size_t e) {
    lfs_ += rule_.afterKeptLf ? 1 : 0;
    ++length_;
    pos_ = e + 1;
    segEnd_ = pos_;
    return LineFits(length_, room_);
  }
  // The CR at e ends the line; the byte after it, in this block or the next, is looked at: a
  // LF there goes with it. False when the read of that byte failed.
  [[gnu::always_inline]] bool EndAtCr(std::size_t e) {
    segEnd_ = e;
    pos_ = e + 1;
    if (pos_ < end_) {
      if (TakeLineEndFollower(rec_, pos_)) st_.ctrlZ = true;
    } else if (NextBlock(segEnd_)) {
      // The line's bytes went to the kept text with the old block.
      segEnd_ = segStart_;
      if (TakeLineEndFollower(rec_, pos_)) st_.ctrlZ = true;
    } else if (rec_.failure.Failed()) {
      return false;
    } else {
      segEnd_ = segStart_;
      st_.lastCrBare = true;
    }
    return true;
  }
  // A line that cannot be read, read as far as it was.
  int TooLong() {
    rec_.readPos = pos_;
    core_.CountLineLfs(lfs_);
    return WhyLineDoesNotFit(length_) == RunEnd::kTooLong ? scancode::kTooLong : scancode::kNoRoom;
  }
  // A read failed inside the line: nothing of the line is handed out.
  static int Failed() { return scancode::kReadFailed; }

  ScanCore& core_;
  FileRecord& rec_;
  ScanState& st_;
  const std::size_t room_;
  std::size_t pos_;
  std::size_t end_;
  std::size_t segStart_;
  std::size_t segEnd_;
  std::size_t length_ = 0;
  int counted_ = 0;
  int lfs_ = 0; // kept as text
  InLineRule rule_;
};

// The runs of lines that come without a read: swept in the block and past it, or, where the level
// has no sweep, taken CR by CR.
template <class V>
struct BlockRuns {
  // The lines that lie wholly in the block from the read position on, each ended by a CR whose
  // next byte is in the block too, in one sweep; those not usual go to list, at most max.
  [[gnu::always_inline]] static LineRun SweepBlock(ScanCore& core, std::size_t room, int usual,
                                                   LineCount* list, int max) {
    if constexpr (V::kSweeps) {
      FileRecord& rec = *core.rec;
      ScanState& st = core.st;
      const std::size_t start = rec.readPos;
      if (max <= 0 || !core.Sweepable(room, 3 * kReadBlock) || rec.bytesInBuffer <= start + 1) {
        return LineRun{};
      }
      const Span span = SweepAhead<V>(rec.buffer.data() + start, rec.bytesInBuffer - start,
                                      st.counted, LineSoFar{}, usual, UsualOrder(usual), list, max,
                                      st.loneLfs, core.countLoneLfs);
      // Where they are counted, the rest of a block is too short to say that the lone LFs are
      // over: only a sweep past it turns their loop off again, so that their lines are seldom
      // taken by the other loop, which counts them afterwards.
      st.loneLfs = span.metLoneLfs || (core.countLoneLfs && st.loneLfs);
      core.loneLfs += LoneLfCount{span.loneLfs, span.loneLfLines};
      if (span.lines > 0) {
        // The last line's text begins after the CR before its own, or at the start.
        const std::size_t lastCr = start + span.lastCr;
        const std::size_t lastStart =
            span.prevCr == kNoPosition ? start : st.After(start + span.prevCr);
        rec.readPos = st.After(lastCr);
        st.text.clear();
        st.segValid = true;
        st.segStart = lastStart;
        st.segEnd = lastCr;
        st.lineSize = TextLength(rec.buffer.data() + lastStart, lastCr - lastStart);
        core.TookSweptLines();
      }
      return LineRun{span.lines, span.unusual};
    } else {
      (void)core, (void)room, (void)usual, (void)list, (void)max;
      return LineRun{};
    }
  }

  // The lines from the rest of the block on through what the source has read ahead, when the
  // rest of the block is the start of a line; the record is left holding the block in which they
  // end, as reads of single blocks would have left it.
  [[gnu::always_inline]] static LineRun SweepPastBlock(ScanCore& core, std::size_t room, int usual,
                                                       LineCount* list, int max) {
    if constexpr (V::kSweeps) {
      FileRecord& rec = *core.rec;
      ScanState& st = core.st;
      const std::size_t start = rec.readPos;
      if (rec.bytesInBuffer != kReadBlock || !core.Sweepable(room, 8 * kReadBlock)) {
        return LineRun{};
      }
      // The rest of the block must be the start of a line, whose state the sweep goes on from.
      LineSoFar so{};
      if (start < kReadBlock) {
        const std::optional<LineSoFar> tail =
            LineStartAtBlockEnd<V>(rec.buffer.data(), start, st.counted);
        if (!tail) return LineRun{};
        so = *tail;
      }
      const AheadBytes ahead = rec.source->ReadAhead(static_cast<std::uint16_t>(kReadBlock));
      if (ahead.size < 2) return LineRun{};
      const Span span = SweepAhead<V>(ahead.data, ahead.size, st.counted, so, usual,
                                      UsualOrder(usual), list, max, st.loneLfs, core.countLoneLfs);
      st.loneLfs = span.metLoneLfs;
      if (span.lines == 0) return LineRun{};
      core.loneLfs += LoneLfCount{span.loneLfs, span.loneLfLines};
      const std::uint8_t* bytes = ahead.data;
      // The last line's text, from wherever it began: the kept text is all TakeLastLine needs, as
      // the record is about to hold another block.
      st.text.clear();
      std::size_t from = 0;
      if (span.prevCr == kNoPosition) {
        AppendText(st.text, rec.buffer.data() + start, kReadBlock - start);
      } else {
        from = sweep::LineAfter(bytes, span.prevCr);
      }
      AppendText(st.text, bytes + from, span.lastCr - from);
      st.segValid = false;
      st.lineSize = st.text.size();
      // The record holds the block in which the next line begins, read up to there.
      const std::size_t end = sweep::LineAfter(bytes, span.lastCr);
      const std::size_t blockStart = (end - 1) / kReadBlock * kReadBlock;
      const std::size_t blockLen = std::min(kReadBlock, ahead.size - blockStart);
      std::memcpy(rec.buffer.data(), bytes + blockStart, blockLen);
      rec.bytesInBuffer = blockLen;
      rec.readPos = end - blockStart;
      rec.source->TakeAhead(static_cast<std::uint16_t>(kReadBlock), blockStart + blockLen);
      BlockMasks<V>::Make(st, rec);
      core.TookSweptLines();
      return LineRun{span.lines, span.unusual};
    } else {
      (void)core, (void)room, (void)usual, (void)list, (void)max;
      return LineRun{};
    }
  }

  // Where the level runs no sweep: the lines wholly in the block one CR at a time, up to the
  // first byte that needs the line-by-line reading (a NUL, a Ctrl-Z, a LF that follows no CR);
  // each CR's next byte must lie before it too.
  [[gnu::always_inline]] static LineRun SweepBlockByCrs(ScanCore& core, std::size_t room, int usual,
                                                        LineCount* list, int max) {
    FileRecord& rec = *core.rec;
    ScanState& st = core.st;
    if (!core.Sweepable(room, 3 * kReadBlock)) return LineRun{};
    const std::size_t start = rec.readPos;
    const std::size_t limit = ScanState::NextIn(st.breaks, start, rec.bytesInBuffer);
    LineRun run;
    std::size_t lineStart = start;
    std::size_t lastStart = 0;
    std::size_t lastEnd = 0;
    int countAtStart = BlockMasks<V>::CountedBefore(st, start);
    bool done = false;
    for (std::size_t w = start >> 6; !done && w < kBlockWords && (w << 6) < limit; ++w) {
      std::uint64_t bits = st.crs[w];
      if (w == (start >> 6)) bits &= ~std::uint64_t{0} << (start & 63);
      for (; bits != 0 && !done; bits &= bits - 1) {
        const std::size_t c = (w << 6) + static_cast<std::size_t>(__builtin_ctzll(bits));
        if (c + 1 >= limit) break;
        const int countAtCr = BlockMasks<V>::CountedBefore(st, c);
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
      core.TookSweptLines();
    }
    return run;
  }
};

// The scan's steps as its table gives them.
template <class V>
struct ScanSteps {
  // The next line's count, or a scancode, as AtEndOfFile and ReadLine would find it.
  static int NextLine(ScanCore& core, std::size_t room) {
    FileRecord& rec = *core.rec;
    ScanState& st = core.st;
    if (!st.started) {
      st.started = true;
      if (rec.readPos < rec.bytesInBuffer) BlockMasks<V>::Make(st, rec);
    }
    if (st.followerDue && !BlockFill<V>::TakeFollower(core)) return BlockFill<V>::NoByte(core);
    // As AtEndOfFile: is there a byte to begin a line with?
    if (!BlockFill<V>::Fill(core, ReadStep::kLineStart)) return BlockFill<V>::NoByte(core);
    if (EndsData(rec.buffer[rec.readPos])) {
      rec.dataMayFollow = false;
      st.ctrlZ = true;
      return scancode::kNoLine;
    }
    // A new line: the one before is no longer the last.
    if (!st.text.empty()) st.text.clear();
    st.lastLineCut = false;
    st.lastCrBare = false;
    // The room a ReadLine would see: the target still holds the line before this one.
    OneLine<V> line(core, room - st.lineSize);
    return line.Read();
  }

  // As many lines as come easily (CountedScan::NextLineCounts).
  static LineRun NextLines(ScanCore& core, std::size_t room, int usual, LineCount* unusual,
                           int max) {
    // The lines wholly in the block: none of them can fail (no read, and room for any line of
    // one block), so they are handed over together before anything that could.
    if (const LineRun run = BlockRuns<V>::SweepBlock(core, room, usual, unusual, max);
        run.lines > 0) {
      return run;
    }
    // From the block's end on, through what the source already holds; no read is made there
    // either.
    if (const LineRun run = BlockRuns<V>::SweepPastBlock(core, room, usual, unusual, max);
        run.lines > 0) {
      return run;
    }
    if constexpr (!V::kSweeps) {
      if (const LineRun run = BlockRuns<V>::SweepBlockByCrs(core, room, usual, unusual, max);
          run.lines > 0) {
        return run;
      }
    }
    // Everything else is read line by line; nearly always that is the line that runs into the
    // next block, and the usual lines after it in that block go with it.
    const int one = NextLine(core, room);
    if (one < 0) return core.NoLineRun(one);
    LineRun run{1, 0};
    if (one != usual) unusual[run.unusual++] = LineCount{0, one};
    const LineRun more =
        BlockRuns<V>::SweepBlock(core, room, usual, unusual + run.unusual, max - run.unusual);
    for (int k = 0; k < more.unusual; ++k) ++unusual[run.unusual + k].line;
    run.lines += more.lines;
    run.unusual += more.unusual;
    return run;
  }

  static constexpr ScanKernels Kernels() {
    if constexpr (V::kSweeps) {
      return ScanKernels{&NextLine, &NextLines, &SweepAhead<V>};
    } else {
      return ScanKernels{&NextLine, &NextLines, nullptr};
    }
  }
};

// The sweep of the counted scan: the lines of a stretch of bytes (the rest of a block, or what the
// source has read ahead) taken a 64-byte word at a time, for as long as none of them needs the
// line-by-line reading. One algorithm over the vector layer V of a level that gathers bits
// fast (V::kSweeps); the scan calls it at those levels only.
//
// Included only by the level files (scan_level*.cpp), inside the level's namespace and target
// region, after the standard headers and scan_core.h: not a header of its own.

namespace sweep {

// Longer lines than this are left to the line-by-line reading, which looks at their room; lines
// up to it (and the word in which they pass it) fit the room that the scan asks for before a
// sweep.
constexpr std::size_t kSweptLine = 1024;

// Where the line after the one that the CR at c of bytes ends begins.
inline std::size_t LineAfter(const std::uint8_t* bytes, std::size_t c) {
  return c + 1 + (FollowerOf(bytes[c + 1]) == Follower::kJoins ? 1 : 0);
}

// A word's LFs kept as text, and of the lines that end in it, those that hold one.
struct KeptLfs {
  int lfs = 0;                 // the kept LFs
  int lines = 0;               // the lines ended in the word that hold one
  std::uint64_t lineHasLf = 0; // the line under way after the word holds one
};

// The LFs kept (bits of kept) of a word whose line ends are the bits of ends, the line under way
// before it holding one where lineHasLf is 1. The lines that hold one end where a carry reaches:
// added at each kept LF, and at the word's start for the line under way, it runs through the
// bytes that end no line up to the next end and stops there. What carries out of the word is
// the line under way's.
template <class V>
[[gnu::always_inline]] inline KeptLfs CountKeptLfs(std::uint64_t kept, std::uint64_t ends,
                                                   std::uint64_t lineHasLf) {
  KeptLfs k;
  std::uint64_t sum = 0;
  std::uint64_t reached = 0;
  const bool past = __builtin_add_overflow(~ends, kept, &sum);
  const bool pastToo = __builtin_add_overflow(sum, lineHasLf, &reached);
  k.lineHasLf = (past || pastToo) ? 1 : 0;
  k.lfs = V::Pop(kept);
  k.lines = V::Pop(reached & ends);
  return k;
}

// The last line ends that a sweep took, a word at a time, so that the end of the last line and
// of the one before it are known without looking back at the bytes.
class TakenEnds {
 public:
  explicit TakenEnds(std::size_t carried)
      : last_{-static_cast<std::ptrdiff_t>(carried) - 1, 1} {} // the line under way began there
  // Without a branch: whether a word holds a line end is as good as random in a catalogue, so a
  // branch on it would be mispredicted often.
  void Took(std::size_t at, std::uint64_t ends) {
    const bool any = ends != 0;
    prev_.at = any ? last_.at : prev_.at;
    prev_.bits = any ? last_.bits : prev_.bits;
    last_.at = any ? static_cast<std::ptrdiff_t>(at) : last_.at;
    last_.bits = any ? ends : last_.bits;
  }
  std::ptrdiff_t Last() const { return Highest(last_); }
  // The start of the word of the last end, at most Last().
  std::ptrdiff_t LastWord() const { return last_.at; }
  // The end before the last: only asked when two or more lines were taken.
  std::ptrdiff_t BeforeLast() const {
    const std::uint64_t rest =
        last_.bits & ~(std::uint64_t{1} << (63 - __builtin_clzll(last_.bits)));
    return rest != 0 ? Highest(Word{last_.at, rest}) : Highest(prev_);
  }

 private:
  struct Word {
    std::ptrdiff_t at;
    std::uint64_t bits;
  };
  static std::ptrdiff_t Highest(const Word& w) { return w.at + 63 - __builtin_clzll(w.bits); }
  Word last_;
  Word prev_{0, 1};
};

// The lines of bytes[0, size), the first of which began before them as `start` says, for as
// long as nothing needs the line-by-line reading: up to the data's end at a Ctrl-Z, ending each
// with a CR whose next byte is there too, none longer than kSweptLine. The lines whose count is not
// usual go to unusual, at most max of them. Words whose events are in the usual order are taken
// whole.
template <class V>
class LineSweep {
 public:
  LineSweep(const LineSoFar& start, int usual, const std::uint64_t* order, LineCount* unusual,
            int max)
      : usual_(usual),
        period_(static_cast<std::int64_t>(usual) + 1),
        order_(order),
        unusual_(unusual),
        max_(max),
        phase_(start.counted),
        carry_(start.carry),
        taken_(start.carried),
        keptLfs_(start.loneLfs) {}

  // kLoneLfs: the loop for words with lone LFs (see Ends); kCount: it counts them.
  template <bool kLoneLfs, bool kCount>
  Span Run(const std::uint8_t* bytes, std::size_t size, std::uint8_t counted) {
    if constexpr (kCount) {
      // Where the line under way holds a kept LF (see Ends).
      carry_.inText |= keptLfs_ > 0 ? 1 : 0;
    }
    if (size < 2) return Finish<kCount>(0);
    const std::size_t usable = size - 1; // a CR's next byte must be there
    std::size_t at = 0;
    for (; at + 64 <= usable; at += 64) {
      const WordClass word = V::Classify(bytes + at, counted);
      if (word.ctrlZ != 0) return TakeLastWord<kLoneLfs, kCount>(at, word, 64, at + 64);
      if (!TakeWord<kLoneLfs, kCount>(at, word.m, ~std::uint64_t{0})) {
        return Finish<kCount>(at + 64);
      }
    }
    if (at == usable) return Finish<kCount>(at);
    // The last word, short of 64 usable bytes, is padded with plain bytes.
    std::uint8_t last[64];
    std::memcpy(last, bytes + at, size - at);
    std::memset(last + (size - at), 'x', 64 - (size - at));
    return TakeLastWord<kLoneLfs, kCount>(at, V::Classify(last, counted), usable - at, size);
  }

 private:
  // The CRs of a word that end lines. Most words of a catalogue hold no NUL and no LF but one
  // right after a CR, and follow no byte kept as text: every CR of such a word ends its line, as
  // the rules give, at a fraction of their work. In a catalogue with lone LFs, most words hold
  // no NUL and no CR right after a LF: there every CR still ends its line, as no CR follows a
  // LF kept as text, and of the lone LFs, kept as text, only the word's last byte matters to the
  // next word. Each form has a loop of its own (kLoneLfs), as the test for the second costs the
  // first a sixth of its speed.
  //
  // Where the LFs kept as text are counted (kCount), the second form counts them as it goes,
  // as nearly every word of such a catalogue holds one; the first only notes that it met a lone
  // LF, and the lines it took are counted after it (SweepAhead), so that its loop stays as it is.
  // There carry_.inText means more than the rules need: the line under way holds a kept LF. The
  // rules look at it only where the word before ended in a CR or a LF (NULs aside), and there
  // the two mean the same: a CR that ended a line leaves no line under way, and the last CR, LF
  // or NUL kept as text is one of a kept LF's line. A word right after a CR kept as text, whose
  // first byte may be a LF kept with it, takes the full rules.
  template <bool kLoneLfs, bool kCount>
  [[gnu::always_inline]] std::uint64_t Ends(const WordMasks& m) {
    const std::uint64_t loneLfs = LfsAfterNoCr(m, carry_);
    if constexpr (kLoneLfs && kCount) {
      if ((m.nuls | CrsAfterLf(m, carry_) | (carry_.cr & carry_.inText)) != 0) {
        const std::uint64_t lineHasLf = carry_.inText;
        std::uint64_t kept = 0;
        const std::uint64_t ends = LineEnds(m, carry_, kept);
        carry_.inText = CountKept(kept, ends, lineHasLf);
        return ends;
      }
      carry_.inText = CountKept(loneLfs, m.crs, carry_.inText);
    } else if constexpr (kLoneLfs) {
      loneLfWords_ += loneLfs != 0 ? 1 : 0;
      if ((m.nuls | CrsAfterLf(m, carry_)) != 0) return LineEnds(m, carry_);
      carry_.inText = loneLfs >> 63;
    } else {
      if ((loneLfs | m.nuls | carry_.inText) != 0) {
        loneLfWords_ += loneLfs != 0 ? 1 : 0;
        return LineEnds(m, carry_);
      }
    }
    carry_.cr = m.crs >> 63;
    carry_.ofLf = m.lfs >> 63;
    return m.crs;
  }

  // The second form: the word's LFs kept as text, and the lines that end in it and hold one,
  // counted as if every one of its line ends were taken (Finish takes back what lies past the
  // last line taken); what the line under way holds after it.
  [[gnu::always_inline]] std::uint64_t CountKept(std::uint64_t kept, std::uint64_t ends,
                                                 std::uint64_t lineHasLf) {
    const KeptLfs k = CountKeptLfs<V>(kept, ends, lineHasLf);
    keptLfs_ += k.lfs;
    keptLfLines_ += k.lines;
    return k.lineHasLf;
  }

  // The lines of the word at `at` whose bytes are the bits of `in`. False when the sweep stops
  // before them: at a line longer than the sweep takes, which is left to the line-by-line
  // reading, which looks at its room, or at a full list.
  template <bool kLoneLfs, bool kCount>
  [[gnu::always_inline]] bool TakeWord(std::size_t at, const WordMasks& m, std::uint64_t in) {
    // The reading rules decide which CRs end lines; NULs are neither counted nor line ends, so
    // they drop out by themselves.
    const std::uint64_t ends = Ends<kLoneLfs, kCount>(m) & in;
    const std::uint64_t cm = m.counted & in;
    // Measured from the word of the last line end, so that the line is never longer than the
    // sweep takes when this lets it on. A word that ends a line is that word itself, so one
    // compare does for every word, and its branch is taken almost never.
    const std::ptrdiff_t lastWord = ends != 0 ? static_cast<std::ptrdiff_t>(at) : taken_.LastWord();
    const bool tooLong =
        static_cast<std::ptrdiff_t>(at + 64) - lastWord > static_cast<std::ptrdiff_t>(kSweptLine);
    if (tooLong) return false;
    return TakeUsualWord(at, cm, ends) || TakeLineByLine(at, cm, ends);
  }

  // The last word a sweep takes: its first `valid` bytes are there (one fewer than the bytes
  // given, as a CR's next byte must be there too), and the data ends at its first Ctrl-Z, if it
  // holds one. A CR right before the Ctrl-Z is taken.
  // seen: where the bytes the word was made from end.
  template <bool kLoneLfs, bool kCount>
  Span TakeLastWord(std::size_t at, const WordClass& word, std::size_t valid, std::size_t seen) {
    std::uint64_t in = V::LowBits(static_cast<unsigned>(valid));
    // The bits below the first Ctrl-Z.
    if (word.ctrlZ != 0) in &= (word.ctrlZ ^ (word.ctrlZ - 1)) >> 1;
    TakeWord<kLoneLfs, kCount>(at, word.m, in);
    return Finish<kCount>(seen);
  }

  // A word whose events (counted bytes and line ends) come in the usual order holds only usual
  // lines: its events, gathered in order, are compared with that order at once. The phase then
  // moves on by adds alone, so no word waits on more than an add for the one before.
  [[gnu::always_inline]] bool TakeUsualWord(std::size_t at, std::uint64_t cm, std::uint64_t ends) {
    if (order_ == nullptr || phase_ > usual_) return false;
    const std::uint64_t events = cm | ends;
    const auto k = static_cast<unsigned>(V::Pop(events));
    if (((V::Gather(cm, events) ^ order_[phase_]) & V::LowBits(k)) != 0) return false;
    const int lines = V::Pop(ends);
    phase_ += static_cast<std::int64_t>(k) - period_ * lines;
    lines_ += lines;
    taken_.Took(at, ends);
    return true;
  }

  // Any other word, line by line; the phase becomes the counted bytes after its last line end.
  // False when the list is full.
  [[gnu::always_inline]] bool TakeLineByLine(std::size_t at, std::uint64_t cm, std::uint64_t ends) {
    std::uint64_t rest = cm;
    std::uint64_t took = 0;
    for (std::uint64_t bits = ends; bits != 0; bits &= bits - 1) {
      const auto c = static_cast<unsigned>(__builtin_ctzll(bits));
      const std::uint64_t upTo = (std::uint64_t{1} << c) - 1;
      const auto lineCount = static_cast<int>(phase_ + V::Pop(rest & upTo));
      if (lineCount != usual_) {
        if (listed_ == max_) {
          taken_.Took(at, took);
          return false;
        }
        unusual_[listed_++] = LineCount{lines_, lineCount};
      }
      ++lines_;
      took |= std::uint64_t{1} << c;
      rest &= ~upTo;
      phase_ = 0;
    }
    taken_.Took(at, took);
    phase_ += V::Pop(rest);
    return true;
  }

  // The sweep's result, the rules having been applied to the bytes up to `seen`; with the LFs
  // kept as text counted as it went, those past the last line taken among them.
  template <bool kCount>
  Span Finish(std::size_t seen) const {
    Span out;
    out.lines = lines_;
    out.unusual = listed_;
    out.metLoneLfs = kCount ? keptLfs_ > 0 : loneLfWords_ > 0;
    if (lines_ == 0) return out;
    out.lastCr = static_cast<std::size_t>(taken_.Last());
    if (lines_ > 1) out.prevCr = static_cast<std::size_t>(taken_.BeforeLast());
    if constexpr (kCount) {
      out.loneLfs = keptLfs_;
      out.loneLfLines = keptLfLines_;
      out.seen = seen;
    } else {
      (void)seen;
    }
    return out;
  }

  const int usual_;
  const std::int64_t period_; // events in a usual line
  const std::uint64_t* order_;
  LineCount* unusual_;
  const int max_;
  // Where the next event stands in its line, while the events come in the usual order: the
  // counted bytes so far of the line under way. Above usual, the line is an unusual one.
  std::int64_t phase_;
  ReadingCarry carry_; // the reading rules' state after the last byte
  TakenEnds taken_;
  int lines_ = 0;
  int listed_ = 0;
  int loneLfWords_ = 0; // the first form: words met with a lone LF in them
  // The second form: the LFs kept as text in the words seen (and in the part of the first line
  // before them), and the lines ended there that hold one.
  int keptLfs_;
  int keptLfLines_ = 0;
};

// Each form of the sweep compiled alone, so that no loop gives up registers for another's.
template <class V, bool kLoneLfs, bool kCount>
[[gnu::noinline]] Span SweepWith(const std::uint8_t* bytes, std::size_t size, std::uint8_t counted,
                                 const LineSoFar& start, int usual, const std::uint64_t* order,
                                 LineCount* unusual, int max) {
  LineSweep<V> sweep(start, usual, order, unusual, max);
  return sweep.template Run<kLoneLfs, kCount>(bytes, size, counted);
}

// The LFs kept as text in bytes[from, to), read on from the rules' state carry (all clear at a
// line's start) in a line that holds one already where lineHasLf is 1, and the lines that end
// there and hold one.
template <class V>
LoneLfCount KeptLfsIn(const std::uint8_t* bytes, std::size_t from, std::size_t to,
                      ReadingCarry carry, std::uint64_t lineHasLf) {
  LoneLfCount count;
  for (std::size_t at = from; at < to; at += 64) {
    // Padded with plain bytes, as the sweep pads its last word.
    std::uint8_t word[64];
    const std::size_t n = std::min<std::size_t>(64, to - at);
    std::memcpy(word, bytes + at, n);
    std::memset(word + n, 'x', 64 - n);
    std::uint64_t kept = 0;
    const std::uint64_t ends = LineEnds(V::Classify(word, ',').m, carry, kept);
    const KeptLfs k = CountKeptLfs<V>(kept, ends, lineHasLf);
    count.lfs += k.lfs;
    count.lines += k.lines;
    lineHasLf = k.lineHasLf;
  }
  return count;
}

} // namespace sweep

// The lines of bytes[0, size), the first of which began before them as `start` says, for as long
// as nothing needs the line-by-line reading: up to the data's end at a Ctrl-Z, ending each with a
// CR whose next byte is there too, none longer than a sweep takes. The lines whose count of the
// byte `counted` is not `usual` go to unusual, at most max of them; order is the usual lines'
// order of events (UsualOrder), or null to take every line one by one. loneLfs asks for the loop
// made for words with lone LFs, which the sweep before met; countLoneLfs to count the LFs kept as
// text in the lines taken.
template <class V>
Span SweepAhead(const std::uint8_t* bytes, std::size_t size, std::uint8_t counted,
                const LineSoFar& start, int usual, const std::uint64_t* order, LineCount* unusual,
                int max, bool loneLfs, bool countLoneLfs) {
  using sweep::KeptLfsIn;
  using sweep::LineAfter;
  using sweep::SweepWith;
  if (!countLoneLfs) {
    return loneLfs
               ? SweepWith<V, true, false>(bytes, size, counted, start, usual, order, unusual, max)
               : SweepWith<V, false, false>(bytes, size, counted, start, usual, order, unusual,
                                            max);
  }
  // With lone LFs met before, or in the line the sweep goes on with, the loop that counts them.
  if (loneLfs || start.loneLfs > 0) {
    Span span = SweepWith<V, true, true>(bytes, size, counted, start, usual, order, unusual, max);
    if (span.lines > 0 && span.loneLfs > 0) {
      // What was counted past the last line taken is that of the lines after it, read afresh
      // from their start as the rules allow, and goes.
      const LoneLfCount past =
          KeptLfsIn<V>(bytes, LineAfter(bytes, span.lastCr), span.seen, ReadingCarry{}, 0);
      span.loneLfs -= static_cast<int>(past.lfs);
      span.loneLfLines -= static_cast<int>(past.lines);
    }
    return span;
  }
  Span span = SweepWith<V, false, false>(bytes, size, counted, start, usual, order, unusual, max);
  // The loop for catalogues without lone LFs only notes that it met one; the lines it took are
  // counted here, where it did.
  if (span.lines > 0 && span.metLoneLfs) {
    const LoneLfCount taken = KeptLfsIn<V>(bytes, 0, LineAfter(bytes, span.lastCr), start.carry, 0);
    span.loneLfs = static_cast<int>(taken.lfs);
    span.loneLfLines = static_cast<int>(taken.lines);
  }
  return span;
}

// The rest of a full block from `from` on, when it is the start of a line with no line end and
// no Ctrl-Z in it: what a sweep through the bytes after the block starts from.
template <class V>
std::optional<LineSoFar> LineStartAtBlockEnd(const std::uint8_t* block, std::size_t from,
                                             std::uint8_t counted) {
  LineSoFar line;
  line.carried = kReadBlock - from;
  for (std::size_t w = from / 64; w < kBlockWords; ++w) {
    const WordClass word = V::Classify(block + w * 64, counted);
    WordMasks m = word.m;
    // The bytes before the line are none of its business: the rules begin afresh at a line.
    const std::uint64_t mine =
        w == from / 64 ? ~std::uint64_t{0} << (from & 63) : ~std::uint64_t{0};
    m.counted &= mine;
    m.crs &= mine;
    m.lfs &= mine;
    m.nuls &= mine;
    std::uint64_t kept = 0;
    if (LineEnds(m, line.carry, kept) != 0 || (word.ctrlZ & mine) != 0) return std::nullopt;
    line.counted += V::Pop(m.counted);
    line.loneLfs += V::Pop(kept);
  }
  return line;
}

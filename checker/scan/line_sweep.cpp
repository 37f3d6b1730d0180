#include "checker/scan/line_sweep.h"

#include <algorithm>
#include <cstring>

#if defined(VANT_WIDE_SCAN)
#include <immintrin.h>

namespace vant {

namespace {

// Longer lines than this are left to the line-by-line reading, which looks at their room; lines
// up to it (and the word in which they pass it) fit the room that the scan asks for before a
// sweep.
constexpr std::size_t kSweptLine = 1024;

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
        pendingLfs_(start.loneLfs) {}

  // kClassify: the kernel that makes a word's masks, as a constant so that it is inlined where
  // it can be.
  template <WordClass (*kClassify)(const std::uint8_t*, std::uint8_t), bool kLoneLfs>
  [[gnu::target("avx2,popcnt,bmi,bmi2")]] Span Run(const std::uint8_t* bytes, std::size_t size,
                                                   std::uint8_t counted) {
    if (size < 2) return Finish();
    const std::size_t usable = size - 1; // a CR's next byte must be there
    std::size_t at = 0;
    for (; at + 64 <= usable; at += 64) {
      const WordClass word = kClassify(bytes + at, counted);
      if (word.ctrlZ != 0) return TakeLastWord<kLoneLfs>(at, word, 64);
      if (!TakeWord<kLoneLfs>(at, word.m, ~std::uint64_t{0})) return Finish();
    }
    if (at == usable) return Finish();
    // The last word, short of 64 usable bytes, is padded with plain bytes.
    std::uint8_t last[64];
    std::memcpy(last, bytes + at, size - at);
    std::memset(last + (size - at), 'x', 64 - (size - at));
    return TakeLastWord<kLoneLfs>(at, kClassify(last, counted), usable - at);
  }

 private:
  // The CRs of a word that end lines. Most words of a catalogue hold no NUL and no LF but one
  // right after a CR, and follow no byte kept as text: every CR of such a word ends its line, as
  // the rules give, at a fraction of their work. In a catalogue with lone LFs, most words hold
  // no NUL and no CR right after a LF: there every CR still ends its line, as no CR follows a
  // LF kept as text, and of the lone LFs, kept as text, only the word's last byte matters to the
  // next word. Each form has a loop of its own (kLoneLfs), as the test for the second costs the
  // first a sixth of its speed. kept gets the word's LFs kept as text.
  template <bool kLoneLfs>
  [[gnu::always_inline]] std::uint64_t Ends(const WordMasks& m, std::uint64_t& kept) {
    const std::uint64_t afterCr = (m.crs << 1) | carry_.cr;
    const std::uint64_t loneLfs = m.lfs & ~afterCr;
    if constexpr (kLoneLfs) {
      loneLfWords_ += loneLfs != 0 ? 1 : 0;
      const std::uint64_t crAfterLf = m.crs & ((m.lfs << 1) | carry_.ofLf);
      if ((m.nuls | crAfterLf) != 0) return LineEnds(m, carry_, kept);
      // A LF right after a CR kept as text (the last byte of the word before, as here no CR
      // follows a LF) stays in the text too; the line ends are those of the CRs all the same.
      kept = loneLfs | (m.lfs & (carry_.cr & carry_.inText));
      carry_.inText = loneLfs >> 63;
    } else {
      if ((loneLfs | m.nuls | carry_.inText) != 0) {
        loneLfWords_ += loneLfs != 0 ? 1 : 0;
        return LineEnds(m, carry_, kept);
      }
      kept = 0;
    }
    carry_.cr = m.crs >> 63;
    carry_.ofLf = m.lfs >> 63;
    return m.crs;
  }

  // The lines of the word at `at` whose bytes are the bits of `in`. False when the sweep stops
  // before them: at a line longer than the sweep takes, which is left to the line-by-line
  // reading, which looks at its room, or at a full list.
  template <bool kLoneLfs>
  [[gnu::target("popcnt,bmi,bmi2"), gnu::always_inline]] bool TakeWord(std::size_t at,
                                                                       const WordMasks& m,
                                                                       std::uint64_t in) {
    // The reading rules decide which CRs end lines; NULs are neither counted nor line ends, so
    // they drop out by themselves.
    std::uint64_t kept = 0;
    const std::uint64_t ends = Ends<kLoneLfs>(m, kept) & in;
    const std::uint64_t cm = m.counted & in;
    // Measured from the word of the last line end, so that the line is never longer than the
    // sweep takes when this lets it on. A word that ends a line is that word itself, so one
    // compare does for every word, and its branch is taken almost never.
    const std::ptrdiff_t lastWord = ends != 0 ? static_cast<std::ptrdiff_t>(at) : taken_.LastWord();
    const bool tooLong =
        static_cast<std::ptrdiff_t>(at + 64) - lastWord > static_cast<std::ptrdiff_t>(kSweptLine);
    if (tooLong) return false;
    return TakeUsualWord(at, cm, ends, kept) || TakeLineByLine(at, cm, ends, kept);
  }

  // The last word a sweep takes: its first `valid` bytes are there (one fewer than the bytes
  // given, as a CR's next byte must be there too), and the data ends at its first Ctrl-Z, if it
  // holds one. A CR right before the Ctrl-Z is taken.
  template <bool kLoneLfs>
  [[gnu::target("popcnt,bmi,bmi2")]] Span TakeLastWord(std::size_t at, const WordClass& word,
                                                       std::size_t valid) {
    std::uint64_t in = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(valid));
    if (word.ctrlZ != 0) in &= _blsmsk_u64(word.ctrlZ) >> 1;
    TakeWord<kLoneLfs>(at, word.m, in);
    return Finish();
  }

  // A word whose events (counted bytes and line ends) come in the usual order holds only usual
  // lines: its events, gathered in order, are compared with that order at once. The phase then
  // moves on by adds alone, so no word waits on more than an add for the one before.
  [[gnu::target("popcnt,bmi,bmi2"), gnu::always_inline]] bool TakeUsualWord(std::size_t at,
                                                                            std::uint64_t cm,
                                                                            std::uint64_t ends,
                                                                            std::uint64_t kept) {
    if (order_ == nullptr || phase_ > usual_) return false;
    const std::uint64_t events = cm | ends;
    const auto k = static_cast<unsigned>(__builtin_popcountll(events));
    if (((_pext_u64(cm, events) ^ order_[phase_]) & _bzhi_u64(~std::uint64_t{0}, k)) != 0) {
      return false;
    }
    const int lines = __builtin_popcountll(ends);
    phase_ += static_cast<std::int64_t>(k) - period_ * lines;
    lines_ += lines;
    Took(at, ends, kept);
    return true;
  }

  // Any other word, line by line; the phase becomes the counted bytes after its last line end.
  // False when the list is full.
  [[gnu::target("popcnt,bmi,bmi2"), gnu::always_inline]] bool TakeLineByLine(std::size_t at,
                                                                             std::uint64_t cm,
                                                                             std::uint64_t ends,
                                                                             std::uint64_t kept) {
    std::uint64_t rest = cm;
    std::uint64_t took = 0;
    for (std::uint64_t bits = ends; bits != 0; bits &= bits - 1) {
      const auto c = static_cast<unsigned>(__builtin_ctzll(bits));
      const std::uint64_t upTo = (std::uint64_t{1} << c) - 1;
      const auto lineCount = static_cast<int>(phase_ + __builtin_popcountll(rest & upTo));
      if (lineCount != usual_) {
        if (listed_ == max_) {
          Took(at, took, kept);
          return false;
        }
        unusual_[listed_++] = LineCount{lines_, lineCount};
      }
      ++lines_;
      took |= std::uint64_t{1} << c;
      rest &= ~upTo;
      phase_ = 0;
    }
    Took(at, took, kept);
    phase_ += __builtin_popcountll(rest);
    return true;
  }

  // The line ends `took` of the word at `at` are taken, kept its LFs kept as text: those before
  // its last end taken are in lines taken, those after it in the line under way, which is only
  // counted once its end is taken (a sweep that stops leaves it to be read again).
  [[gnu::target("popcnt,bmi,bmi2"), gnu::always_inline]] void Took(std::size_t at,
                                                                   std::uint64_t took,
                                                                   std::uint64_t kept) {
    taken_.Took(at, took);
    if ((kept | static_cast<std::uint64_t>(pendingLfs_)) == 0) return;
    if (took == 0) {
      pendingLfs_ += __builtin_popcountll(kept);
      return;
    }
    // The lines that hold a kept LF end at the ends that a carry reaches: added at each kept LF
    // (and at the word's start for the line under way), it runs through the bytes that end no
    // line up to the next end taken, and stops there.
    const std::uint64_t carriedIn = pendingLfs_ != 0 ? 1 : 0;
    loneLfLines_ += __builtin_popcountll((~took + kept + carriedIn) & took);
    const std::uint64_t beforeLast =
        _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(63 - __builtin_clzll(took)));
    loneLfs_ += pendingLfs_ + __builtin_popcountll(kept & beforeLast);
    pendingLfs_ = __builtin_popcountll(kept & ~beforeLast);
  }

  Span Finish() const {
    Span out;
    out.lines = lines_;
    out.unusual = listed_;
    out.loneLfWords = loneLfWords_;
    out.loneLfs = loneLfs_;
    out.loneLfLines = loneLfLines_;
    if (lines_ == 0) return out;
    out.lastCr = static_cast<std::size_t>(taken_.Last());
    if (lines_ > 1) out.prevCr = static_cast<std::size_t>(taken_.BeforeLast());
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
  int loneLfWords_ = 0;
  int pendingLfs_;      // the kept LFs of the line under way
  int loneLfs_ = 0;     // the kept LFs of the lines taken
  int loneLfLines_ = 0; // the lines taken that hold one
};

} // namespace

[[gnu::target("avx2,popcnt,bmi,bmi2")]] Span SweepAhead(const std::uint8_t* bytes, std::size_t size,
                                                        std::uint8_t counted, bool wide512,
                                                        const LineSoFar& start, int usual,
                                                        const std::uint64_t* order,
                                                        LineCount* unusual, int max, bool loneLfs) {
  LineSweep sweep(start, usual, order, unusual, max);
  if (loneLfs) {
    return wide512 ? sweep.Run<ClassifyWord512, true>(bytes, size, counted)
                   : sweep.Run<ClassifyWordWide, true>(bytes, size, counted);
  }
  return wide512 ? sweep.Run<ClassifyWord512, false>(bytes, size, counted)
                 : sweep.Run<ClassifyWordWide, false>(bytes, size, counted);
}

// The rest of a full block from `from` on, when it is the start of a line with no line end and
// no Ctrl-Z in it: what a sweep through the bytes after the block starts from.
[[gnu::target("avx2,popcnt,bmi,bmi2")]] std::optional<LineSoFar> LineStartAtBlockEnd(
    const std::uint8_t* block, std::size_t from, std::uint8_t counted, bool wide512) {
  LineSoFar line;
  line.carried = kReadBlock - from;
  for (std::size_t w = from / 64; w < kBlockWords; ++w) {
    const WordClass word = ClassifyWord(block + w * 64, counted, wide512);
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
    line.counted += __builtin_popcountll(m.counted);
    line.loneLfs += __builtin_popcountll(kept);
  }
  return line;
}

} // namespace vant

#endif

// The counted scan: the lines of a catalogue as AtEndOfFile and ReadLine would cut them, each
// with its count of one byte as CountOccurrences would count it, found in one pass over each
// block. The check and the batch form read catalogues through it; ReadLine, AtEndOfFile and
// CountOccurrences are the reference that the tests and fuzz targets hold it to.
//
// The pass comes in levels of processor (0 for any, 1 with 256-bit vectors and a popcount
// instruction, 2 also with a fast gather of bits, 3 also with 512-bit vectors); every level
// gives the same lines. Above level 1, runs of lines are swept a 64-byte word at a time
// (line_sweep), over the rest of the block and then over what the source has read ahead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "checker/file_record.h"
#include "checker/scan/line_count.h"
#include "console/strings.h"

namespace vant {

class CountedScan {
 public:
  // The highest level of scan this processor runs.
  static int HighestLevel();

  // Scans the file of rec from where it stands, a line's start; nothing else reads rec while the
  // scan does. level: of the scan, at most HighestLevel() (lower ones are for comparing levels).
  explicit CountedScan(FileRecord& rec, int level = HighestLevel());

  int Level() const { return level_; }

  // The next line's count, or kNoLine when no line follows: End() then says why. Failures of the
  // reads are those of AtEndOfFile and ReadLine in the same block, named after their sites.
  static constexpr int kNoLine = -1;
  int NextLineCount(const Str& target, const ReadSites& sites);

  // The same for as many lines as come easily; a run of none when no line follows, its `end`
  // saying why. Lines are handed over before any read that could fail, so a failure stops the
  // check exactly where NextLineCount would. Only the lines that do not hold `usual` counted
  // bytes are listed, in unusual, by their place in the run and their count, at most max of them
  // (max at least 1); a usual count of -1 lists every line. target is where ReadLine would put
  // each line: the room a line may take is measured as ReadLine would measure it.
  LineRun NextLineCounts(const Str& target, int usual, LineCount* unusual, int max,
                         const ReadSites& sites);

  // Why no line followed, after NextLineCount or NextLineCounts gave none.
  NoLine End() const { return noLine_; }

  // How the data ended, once no line followed it.
  struct DataEnd {
    bool ctrlZ = false;       // at a Ctrl-Z
    bool inLine = false;      // inside a line: the last line had no line end
    bool afterBareCr = false; // right after the CR that ended the last line, so its next byte
                              // was never seen
  };
  DataEnd HowDataEnded() const { return {st_.ctrlZ, st_.lastLineCut, st_.lastCrBare}; }

  // From now on the scan counts the LFs it keeps as text, which costs a little in catalogues
  // that hold lone LFs: only where someone will see the count.
  void CountLoneLfs() { countLoneLfs_ = true; }
  // With CountLoneLfs, the LFs kept as text in the lines this scan read itself (those before a
  // Resume included), counted where the scan meets them: lines that are handed out, and a line
  // that cannot be read as far as it was read.
  LoneLfCount LoneLfs() const { return loneLfs_; }

  // target gets the last line read, as ReadLine would have left it; the scan is over.
  void TakeLastLine(Str& target);
  // The last line read, as TakeLastLine would give it, while the scan goes on.
  std::string LastLine() const;

  // Goes on from a line's start after the record was moved there (FileRecord::Restart): the line
  // before is lastLine; afterBareCr says it ended at a CR right before the start, whose next byte
  // is yet to be seen (a LF there goes with that line, a Ctrl-Z there ends the data).
  void Resume(std::string lastLine, bool afterBareCr, const Str& target);

  // The largest usual count that runs are looked for with.
  static constexpr int kMaxUsual = 15;

 private:
  static constexpr std::size_t kBlock = FileRecord::kBlock;
  // Codes of NextLineCountOf for a line that cannot be read.
  static constexpr int kLineTooLong = -2;
  static constexpr int kLineNoRoom = -3;

  // What the scan carries from block to block.
  struct ScanState {
    bool started = false;                             // the first line has been asked for
    std::uint8_t counted = ',';                       // the byte counted
    std::array<std::uint64_t, kBlock / 64> special{}; // CR, LF, NUL, Ctrl-Z in the block
    std::array<std::uint64_t, kBlock / 64> count{};   // the counted byte in the block
    std::array<std::uint64_t, kBlock / 64> crs{};     // CR in the block
    std::array<std::uint64_t, kBlock / 64> lfs{};     // LF in the block
    std::array<std::uint64_t, kBlock / 64> odd{};     // special, but neither a CR nor its LF
    std::array<int, kBlock / 64> countBefore{};       // counted bytes before each word
    std::string text;      // the line's bytes from earlier blocks and before NULs
    bool segValid = false; // [segStart, segEnd) of the block belongs to the line
    std::size_t segStart = 0;
    std::size_t segEnd = 0;
    std::size_t targetSize = 0; // the size of the target when the scan began
    std::size_t lineSize = 0;   // the length of the last line, which a ReadLine would hold
    bool loneLfs = false;       // the last sweep met lone LFs: the next takes the loop for them
    bool followerDue = false;   // the byte after the last line's CR is yet to be seen
    bool ctrlZ = false;         // the data ended at a Ctrl-Z
    bool lastLineCut = false;   // the last line ended with the data, not at a line end
    bool lastCrBare = false;    // the last line's CR was the last byte of the data

    template <int kLevel>
    static int Pop(std::uint64_t x);
    template <int kLevel>
    void Masks(const FileRecord& rec);
    // The first position from pos on whose bit is set in mask; end when there is none before it.
    static std::size_t NextIn(const std::array<std::uint64_t, kBlock / 64>& mask, std::size_t pos,
                              std::size_t end);
    template <int kLevel>
    int Counted(std::size_t from, std::size_t to) const;
    template <int kLevel>
    int CountedBefore(std::size_t x) const;
    std::size_t After(std::size_t c) const;
  };

  void Begin(const Str& target);
  template <int kLevel>
  bool ScanFill(const Site& site);
  template <int kLevel>
  bool TakeFollower(const Site& site);
  template <int kLevel>
  int NextLineCountOf(const Str& target, const ReadSites& sites);
  template <int kLevel>
  LineRun NextLineCountsOf(const Str& target, int usual, LineCount* unusual, int max,
                           const ReadSites& sites);
  // The steps of NextLineCounts: sweeps over the block and past it, and the lines of the block
  // CR by CR where the processor cannot run the sweep.
  bool Sweepable(const Str& target, std::size_t room) const;
  const std::uint64_t* UsualOrder(int usual);
  template <int kLevel>
  LineRun SweepBlock(const Str& target, int usual, LineCount* list, int room);
  template <int kLevel>
  LineRun SweepPastBlock(const Str& target, int usual, LineCount* list, int max);
  template <int kLevel>
  LineRun SweepBlockByCrs(const Str& target, int usual, LineCount* list, int max);
  // Lines taken by a sweep end at a CR whose next byte was seen.
  void TookSweptLines();
  template <int kLevel>
  int NextLineCountAt(const Str& target, const ReadSites& sites);
  template <int kLevel>
  LineRun NextLineCountsAt(const Str& target, int usual, LineCount* unusual, int max,
                           const ReadSites& sites);
  LineRun NoLineRun(int code);
  // A line read line by line held lfs LFs kept as text.
  void CountLineLfs(int lfs) {
    if (!countLoneLfs_) return;
    loneLfs_.lfs += lfs;
    loneLfs_.lines += lfs != 0 ? 1 : 0;
  }

  FileRecord& rec_;
  ScanState st_;
  int level_;
  NoLine noLine_ = NoLine::kDataEnd;
  std::string scratch_;       // where TakeLastLine builds the line
  bool countLoneLfs_ = false; // LoneLfs counts
  LoneLfCount loneLfs_;       // the LFs kept as text in the lines read so far
};

} // namespace vant

// Sequential reading of the catalogue: file numbers bound to open files, each read through a
// 512-byte buffer, cut into lines by the catalogue's reading rules.
//
// The check reads through the counted scan, NextLineCount and NextLineCounts (line_scan.cpp, with
// its sweep in line_sweep.cpp and its kernels in line_scan_masks). ReadLine, AtEndOfFile and
// CountOccurrences are the reference: the tests and fuzz targets hold the scan to what they give.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "checker/file_naming.h"
#include "checker/line_scan_masks.h"
#include "checker/piece_run.h"
#include "console/failure.h"
#include "console/file_closer.h"
#include "console/strings.h"
#include "platform/disk.h"

namespace vant {

class PieceFeed;

// The files of the program, numbered 1 to 255.
class FileTable : public FileCloser {
 public:
  static constexpr std::size_t kBlock = kReadBlock;

  explicit FileTable(Disk& disk);
  ~FileTable() override;

  // Opens an existing file for sequential reading as file number `number`.
  void OpenForReading(std::string_view name, std::int16_t number,
                      const Site& site = Site::current());
  // Binds a handle that the disk already holds open to file number `number`, as
  // OpenForReading would after a successful open, without the naming rules. The table closes
  // the handle through the disk from then on; on a failure it stays the caller's.
  void BindOpenHandle(std::uint16_t handle, std::int16_t number,
                      const Site& site = Site::current());
  // -1 when nothing more can be read from the file, 0 when at least one more byte can.
  std::int16_t AtEndOfFile(std::int16_t number, const Site& site = Site::current());
  // Reads the next line into target, replacing its value.
  void ReadLine(std::int16_t number, Str& target, const Site& site = Site::current());

  // The calls of the line-by-line reading whose places a failure of the scan names, as that
  // reading would: AtEndOfFile, asked before each line, for a failure while looking for a line's
  // first byte; ReadLine for a failure inside a line, while fetching the byte after its CR, and
  // for a line that is too long.
  struct ReadSites {
    Site atEnd;
    Site readLine;
  };

  // The next line as AtEndOfFile and ReadLine would find it: the number of commas in it as
  // CountOccurrences of "," would count them, or kNoLine at the end of the data. One pass over
  // each block finds both, and the line's text is kept only for TakeLastLine. Failures are
  // those of AtEndOfFile and ReadLine, in the same block; the one-site form names its caller for
  // both.
  static constexpr int kNoLine = -1;
  int NextLineCount(std::int16_t number, const Str& target, const ReadSites& sites);
  int NextLineCount(std::int16_t number, const Str& target, const Site& site = Site::current()) {
    return NextLineCount(number, target, ReadSites{site, site});
  }
  // The same for as many lines as come easily (0 lines at the end of the data). Lines are
  // handed over before any read that could fail, so a failure stops the check exactly where
  // NextLineCount would. Most lines of a catalogue hold the same count, `usual`: only the lines
  // that do not are listed, in unusual, by their place in the run and their count, at most max
  // of them (max is at least 1). A usual count of -1 lists every line. With a usual count of 2,
  // the first call on a large file that nothing has been read from yet may have the file
  // checked in pieces on several threads (piece_feed.h); from then on only NextLineCounts and
  // TakeLastLine read that file.
  struct LineCount {
    int line;  // 0 for the run's first line
    int count; // as CountOccurrences would count
  };
  struct LineRun {
    int lines = 0;
    int unusual = 0; // entries written to unusual
  };
  LineRun NextLineCounts(std::int16_t number, const Str& target, int usual, LineCount* unusual,
                         int max, const ReadSites& sites);
  LineRun NextLineCounts(std::int16_t number, const Str& target, int usual, LineCount* unusual,
                         int max, const Site& site = Site::current()) {
    return NextLineCounts(number, target, usual, unusual, max, ReadSites{site, site});
  }
  // After NextLineCount: target gets the last line read, as ReadLine would have left it.
  void TakeLastLine(std::int16_t number, Str& target, const Site& site = Site::current());

  void CloseAll() override;
  bool IsOpen(std::int16_t number) const;

 private:
  friend struct FileTableForTest;

  // The level of scan in use, the highest this processor can run unless lowered, so that
  // every level can be compared on one machine (FileTableForTest).
  int ScanLevel() const;
  void UseScanLevel(int level);

  // The open file record.
  struct Record {
    std::uint16_t handle = 0;                  // the disk's handle
    std::array<std::uint8_t, kBlock> buffer{}; // one block of the file
    std::size_t bytesInBuffer = 0;             // what the last read delivered
    std::size_t readPos = 0;                   // the next unread byte
    bool dataMayFollow = true;                 // cleared by an empty read or a Ctrl-Z
    bool piecesTried = false;                  // NextLineCounts has looked at reading pieces
  };

  // The largest usual count that runs are looked for with.
  static constexpr int kMaxUsual = 15;
  // What a counted scan carries from block to block.
  struct ScanState {
    bool active = false;                              // a scan is under way
    std::int16_t number = 0;                          // of this file
    std::uint8_t counted = ',';                       // the byte counted
    std::array<std::uint64_t, kBlock / 64> special{}; // CR, LF, NUL, Ctrl-Z in the block
    std::array<std::uint64_t, kBlock / 64> count{};   // the counted byte in the block
    std::array<std::uint64_t, kBlock / 64> crs{};     // CR in the block
    std::array<std::uint64_t, kBlock / 64> lfs{};     // LF in the block
    std::array<std::uint64_t, kBlock / 64> odd{};     // special, but neither a CR nor its LF
    std::array<int, kBlock / 64> countBefore{};       // counted bytes before each word
    // For runs of lines holding `usual` counted bytes: the order of counted bytes (1) and CRs
    // (0) in such lines, as it stands when `phase` of a line's events have been seen.
    int usual = -1;
    std::array<std::uint64_t, kMaxUsual + 1> usualOrder{};
    std::string text;      // the line's bytes from earlier blocks and before NULs
    bool segValid = false; // [segStart, segEnd) of the block belongs to the line
    std::size_t segStart = 0;
    std::size_t segEnd = 0;
    std::size_t targetSize = 0; // the size of the target when the scan began
    std::size_t lineSize = 0;   // the length of the last line, which a ReadLine would hold
    bool loneLfs = false;       // the last sweep met lone LFs: the next takes the loop for them

    template <int kLevel>
    static int Pop(std::uint64_t x);
    template <int kLevel>
    void Masks(const Record& rec);
    void LearnUsual(int count);
    // The first position from pos on whose bit is set in mask; end when there is none before it.
    static std::size_t NextIn(const std::array<std::uint64_t, kBlock / 64>& mask, std::size_t pos,
                              std::size_t end);
    template <int kLevel>
    int Counted(std::size_t from, std::size_t to) const;
    template <int kLevel>
    int CountedBefore(std::size_t x) const;
    std::size_t After(std::size_t c) const;
  };
  // The scan comes in levels of processor: 0 for any, 1 with 256-bit vectors and a popcount
  // instruction, 2 also with a fast gather of bits (pext), 3 also with 512-bit vectors and byte
  // compares into masks.
  template <int kLevel>
  bool ScanFill(Record& rec, ScanState& st, const Site& site);
  template <int kLevel>
  int NextLineCountOf(std::int16_t number, const Str& target, const ReadSites& sites);
  template <int kLevel>
  LineRun NextLineCountsOf(std::int16_t number, const Str& target, int usual, LineCount* unusual,
                           int max, const ReadSites& sites);
  // The steps of NextLineCounts: sweeps over the block and past it, and the lines of the block
  // CR by CR where the processor cannot run the sweep.
  bool Sweepable(const Record& rec, std::int16_t number, const Str& target, std::size_t room) const;
  const std::uint64_t* UsualOrder(int usual);
  template <int kLevel>
  LineRun SweepBlock(Record& rec, std::int16_t number, const Str& target, int usual,
                     LineCount* list, int room);
  template <int kLevel>
  LineRun SweepPastBlock(Record& rec, std::int16_t number, const Str& target, int usual,
                         LineCount* list, int max);
  template <int kLevel>
  LineRun SweepBlockByCrs(Record& rec, std::int16_t number, const Str& target, int usual,
                          LineCount* list, int max);
  template <int kLevel>
  int NextLineCountAt(std::int16_t number, const Str& target, const ReadSites& sites);
  template <int kLevel>
  LineRun NextLineCountsAt(std::int16_t number, const Str& target, int usual, LineCount* unusual,
                           int max, const ReadSites& sites);

  // A line is joined in pieces of at most 255 bytes, and each join holds the joined text, the
  // piece and the result at once: a line of `length` bytes fits while it is shorter than the
  // longest string and twice its length fits in `room`. Otherwise it fails as ReadLine does.
  static bool LineFits(std::size_t length, std::size_t room) {
    return length < kMaxStringLength && 2 * length <= room;
  }
  [[noreturn]] static void RaiseLineTooLong(std::size_t length, const Site& site) {
    if (length >= kMaxStringLength) Raise(err::kIllegalFunctionCall, site);
    Raise(err::kOutOfStringSpace, site);
  }
  // At pos, the byte after a CR that ends a line: a LF there goes with the line, a Ctrl-Z there
  // ends the data.
  static void TakeLineEndFollower(Record& rec, std::size_t& pos) {
    const std::uint8_t next = rec.buffer[pos];
    if (next == kLF) {
      ++pos;
    } else if (next == kCtrlZ) {
      rec.dataMayFollow = false;
    }
  }

  // Large catalogues: their lines taken from pieces checked on several threads, as long as they
  // come so; then the scan goes on by itself from where the pieces stopped.
  static constexpr int kPieceUsual = 2;
  bool FeedStarted(std::int16_t number, const Str& target, int usual);
  LineRun FedLines(std::int16_t number, const Str& target, LineCount* unusual, int max,
                   const Site& site);

  Record& Get(std::int16_t number, const Site& site);
  // Makes sure an unread byte is in the buffer; false at the end of the data.
  bool Fill(Record& rec, const Site& site);
  int MapCritical(const CriticalFailure& failure) const;

  Disk& disk_;
  std::array<std::unique_ptr<Record>, 256> files_; // by file number; 0 is never used
  std::string scratch_;                            // where ReadLine builds a line
  ScanState scan_;                                 // the counted scan under way
  int level_;                                      // of the scan
  PieceSettings pieces_{8, 16u << 20, 2u << 20, 32u << 10, 1u << 14};
  std::unique_ptr<PieceFeed> feed_; // the pieces of a large catalogue, while they last
  std::int16_t feedNumber_ = 0;     // of that file
};

} // namespace vant

// Sequential reading of the catalogue: file numbers bound to open files, each read through a
// 512-byte buffer, cut into lines by the catalogue's reading rules.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "console/ends.h"
#include "console/file_services.h"
#include "console/strings.h"
#include "platform/dos.h"

namespace vant {

// The naming rules of the open, as a pure step: the typed name made into the name that is handed
// to the disk, or the error that refuses it.
struct NameRefusal {
  int error; // 64 "Bad file name" or 68 "Device unavailable"
};
struct PreparedName {
  std::string diskName; // drive, then the folded parts; relative names stay relative
  std::string fullPath; // the full path as measured against the 129-character limit
};
std::variant<NameRefusal, PreparedName> PrepareFileName(std::string_view typed, Disk& disk);

// The files of the program, numbered 1 to 255.
class FileTable : public FileCloser {
 public:
  static constexpr std::size_t kBlock = 512;

  explicit FileTable(Disk& disk);
  ~FileTable() override;

  // Opens an existing file for sequential reading as file number `number`.
  void OpenForReading(std::string_view name, std::int16_t number,
                      const Site& site = Site::current());
  // -1 when nothing more can be read from the file, 0 when at least one more byte can.
  std::int16_t AtEndOfFile(std::int16_t number, const Site& site = Site::current());
  // Reads the next line into target, replacing its value.
  void ReadLine(std::int16_t number, Str& target, const Site& site = Site::current());

  // The next line as AtEndOfFile and ReadLine would find it: the number of commas in it as
  // CountOccurrences of "," would count them, or kNoLine at the end of the data. One pass over
  // each block finds both, and the line's text is kept only for TakeLastLine. Failures are
  // those of ReadLine, in the same block.
  static constexpr int kNoLine = -1;
  int NextLineCount(std::int16_t number, const Str& target, const Site& site = Site::current());
  // The same for as many lines as come easily, up to max: their counts go to counts, and the
  // number of lines is returned (0 at the end of the data). Lines are handed over before any
  // read that could fail, so a failure stops the check exactly where NextLineCount would.
  int NextLineCounts(std::int16_t number, const Str& target, int* counts, int max,
                     const Site& site = Site::current());
  // After NextLineCount: target gets the last line read, as ReadLine would have left it.
  void TakeLastLine(std::int16_t number, Str& target, const Site& site = Site::current());

  void CloseAll() override;
  bool IsOpen(std::int16_t number) const;

 private:
  // The open file record.
  struct Record {
    std::uint16_t handle = 0;                  // the disk's handle
    std::array<std::uint8_t, kBlock> buffer{}; // one block of the file
    std::size_t bytesInBuffer = 0;             // what the last read delivered
    std::size_t readPos = 0;                   // the next unread byte
    bool dataMayFollow = true;                 // cleared by an empty read or a Ctrl-Z
  };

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
    std::string text;      // the line's bytes from earlier blocks and before NULs
    bool segValid = false; // [segStart, segEnd) of the block belongs to the line
    std::size_t segStart = 0;
    std::size_t segEnd = 0;
    std::size_t targetSize = 0; // the size of the target when the scan began
    std::size_t lineSize = 0;   // the length of the last line, which a ReadLine would hold

    template <bool kWide>
    static int Pop(std::uint64_t x);
    template <bool kWide>
    void Masks(const Record& rec);
    std::size_t NextSpecial(std::size_t pos, std::size_t end) const;
    std::size_t NextOdd(std::size_t pos, std::size_t end) const;
    template <bool kWide>
    int Counted(std::size_t from, std::size_t to) const;
  };
  // The scan, for processors with wide vectors and a popcount instruction, and for others.
  template <bool kWide>
  bool ScanFill(Record& rec, ScanState& st, const Site& site);
  template <bool kWide>
  int NextLineCountOf(std::int16_t number, const Str& target, const Site& site);
  int NextLineCountWide(std::int16_t number, const Str& target, const Site& site);
  template <bool kWide>
  int NextLineCountsOf(std::int16_t number, const Str& target, int* counts, int max,
                       const Site& site);
  int NextLineCountsWide(std::int16_t number, const Str& target, int* counts, int max,
                         const Site& site);
  int NextLineCountPlain(std::int16_t number, const Str& target, const Site& site);

  Record& Get(std::int16_t number, const Site& site);
  // Makes sure an unread byte is in the buffer; false at the end of the data.
  bool Fill(Record& rec, const Site& site);
  int MapCritical(const CriticalFailure& failure) const;

  Disk& disk_;
  std::array<std::unique_ptr<Record>, 256> files_; // by file number; 0 is never used
  std::string scratch_;                            // where ReadLine builds a line
  ScanState scan_;                                 // the counted scan under way
};

} // namespace vant

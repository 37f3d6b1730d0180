// Sequential reading of the catalogue: file numbers bound to open files, each read through its
// open file record (a 512-byte buffer), cut into lines by the catalogue's reading rules.
//
// AtEndOfFile and ReadLine are the reading as written, byte by byte (the reference reading of
// checker/reading/reference_reading.h), with the program's errors; the check reads through the
// counted scan (checker/reading/catalogue_reading.h) over the same record, which the tests and
// fuzz targets hold to these two.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "checker/reading/file_record.h"
#include "console/failure.h"
#include "console/file_closer.h"
#include "console/strings.h"
#include "platform/disk.h"

namespace vant {

// The files of the program, numbered 1 to 255.
class FileTable : public FileCloser {
 public:
  explicit FileTable(Disk& disk);
  ~FileTable() override;

  // Opens an existing file for sequential reading as file number `number`.
  void OpenForReading(std::string_view name, std::int16_t number,
                      const Site& site = Site::current());
  // -1 when nothing more can be read from the file, 0 when at least one more byte can.
  std::int16_t AtEndOfFile(std::int16_t number, const Site& site = Site::current());
  // Reads the next line into target, replacing its value.
  void ReadLine(std::int16_t number, Str& target, const Site& site = Site::current());

  // The open file record of file `number`, for the counted scan that reads it instead of
  // AtEndOfFile and ReadLine. It lives until the file is closed.
  FileRecord& Record(std::int16_t number, const Site& site = Site::current());

  void CloseAll() override;
  bool IsOpen(std::int16_t number) const;

 private:
  // A file's reads through the disk, as the record reads them.
  class HandleSource final : public ByteSource {
   public:
    HandleSource(Disk& disk, std::uint16_t handle) : disk_(disk), handle_(handle) {}
    DosResult Read(std::uint8_t* buf, std::uint16_t count, std::uint16_t& got) override {
      return disk_.Read(handle_, buf, count, got);
    }
    AheadBytes ReadAhead(std::uint16_t count) override { return disk_.ReadAhead(handle_, count); }
    void TakeAhead(std::uint16_t count, std::size_t n) override {
      disk_.TakeAhead(handle_, count, n);
    }
    DosResult Seek(std::uint64_t offset) override { return disk_.Seek(handle_, offset); }
    // Asked of the disk once, and kept while the file is open.
    const FileRanges* Ranges() override {
      if (!rangesAsked_) {
        rangesAsked_ = true;
        ranges_ = disk_.Ranges(handle_);
      }
      return ranges_.get();
    }
    std::uint16_t Handle() const { return handle_; }

   private:
    Disk& disk_;
    std::uint16_t handle_;
    bool rangesAsked_ = false;           // the disk was asked for the file's ranges
    std::unique_ptr<FileRanges> ranges_; // what it gave
  };
  // An open file: its handle's reads and its record.
  struct OpenFile {
    OpenFile(Disk& disk, std::uint16_t handle) : source(disk, handle), record(source) {}
    HandleSource source; // the disk's handle
    FileRecord record;   // the block being read
  };

  OpenFile& Get(std::int16_t number, const Site& site);

  Disk& disk_;
  std::array<std::unique_ptr<OpenFile>, 256> files_; // by file number; 0 is never used
  std::string scratch_;                              // where ReadLine builds a line
};

} // namespace vant

// The line cutter against a plain reference of the reading rules, through reads of random size
// and a random share of them offered as read ahead. Both ways of reading (ReadLine with
// CountOccurrences, and the counted scan at a chosen level) must give the reference's lines and
// comma counts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "checker/file_table.h"
#include "support/count.h"
#include "tests/seams.h"

namespace {

using namespace vant;

// The reading rules, on the whole data at once.
std::vector<std::string> Reference(const std::string& bytes, bool& tooLong) {
  const std::size_t z = bytes.find('\x1a');
  const std::string data = bytes.substr(0, z);
  std::vector<std::string> lines;
  tooLong = false;
  std::size_t i = 0;
  while (i < data.size()) {
    std::string line;
    bool lastLF = false;
    while (i < data.size()) {
      const char b = data[i];
      if (b == '\0') {
        ++i;
      } else if (b == '\n') {
        line.push_back(b);
        lastLF = true;
        ++i;
      } else if (b == '\r' && lastLF) {
        line.push_back(b);
        lastLF = false;
        ++i;
      } else if (b == '\r') {
        ++i;
        if (i < data.size() && data[i] == '\n') ++i;
        break;
      } else {
        line.push_back(b);
        lastLF = false;
        ++i;
      }
    }
    if (line.size() >= kMaxStringLength) tooLong = true;
    lines.push_back(line);
  }
  return lines;
}

// A disk that holds one file and delivers it in reads of sizes from a script.
class ScriptedDisk final : public Disk {
 public:
  ScriptedDisk(std::string data, std::vector<std::uint16_t> sizes, std::size_t aheadLimit)
      : data_(std::move(data)), sizes_(std::move(sizes)), aheadLimit_(aheadLimit) {}
  DosVersion Version() override { return {5, 0}; }
  std::uint8_t CurrentDrive() override { return 2; }
  DosResult CurrentDirectory(std::uint8_t, std::string& out) override {
    out = "WORK";
    return DosResult::Ok();
  }
  DosResult OpenForRead(std::string_view, std::uint16_t& handle) override {
    handle = 5;
    pos_ = 0;
    next_ = 0;
    return DosResult::Ok();
  }
  DosResult Read(std::uint16_t, std::uint8_t* buf, std::uint16_t count,
                 std::uint16_t& got) override {
    std::size_t want = count;
    if (!sizes_.empty()) want = std::min<std::size_t>(want, 1 + sizes_[next_++ % sizes_.size()]);
    want = std::min(want, data_.size() - pos_);
    for (std::size_t i = 0; i < want; ++i) buf[i] = static_cast<std::uint8_t>(data_[pos_ + i]);
    pos_ += want;
    got = static_cast<std::uint16_t>(want);
    return DosResult::Ok();
  }
  // The reads from the script that deliver all that is asked (or the rest of the data), up
  // to a limit.
  Ahead ReadAhead(std::uint16_t, std::uint16_t count) override {
    std::size_t p = pos_;
    std::size_t n = next_;
    while (p - pos_ < aheadLimit_ && p < data_.size()) {
      std::size_t want = count;
      if (!sizes_.empty()) want = std::min<std::size_t>(want, 1 + sizes_[n % sizes_.size()]);
      if (want < count && want < data_.size() - p) break;
      p += std::min(want, data_.size() - p);
      ++n;
    }
    return {reinterpret_cast<const std::uint8_t*>(data_.data()) + pos_, p - pos_};
  }
  void TakeAhead(std::uint16_t, std::uint16_t count, std::size_t n) override {
    for (std::size_t taken = 0; taken < n; taken += count) {
      pos_ += std::min<std::size_t>(count, n - taken);
      ++next_;
    }
  }
  DosResult Close(std::uint16_t) override { return DosResult::Ok(); }
  DosResult FindFirst(std::string_view, std::uint16_t, std::uint8_t*) override {
    return DosResult::Fail(2);
  }
  CriticalErrorHandler* CriticalHandler() override { return nullptr; }
  CriticalErrorHandler* SetCriticalHandler(CriticalErrorHandler*) override { return nullptr; }

 private:
  std::string data_;
  std::vector<std::uint16_t> sizes_;
  std::size_t aheadLimit_;
  std::size_t pos_ = 0;
  std::size_t next_ = 0;
};

// The bytes as they are, with CR, LF, NUL, Ctrl-Z and the comma made frequent by mapping the
// bytes 0xF0 to 0xF4 onto them.
std::string Raw(const std::uint8_t* data, std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    switch (data[i]) {
      case 0xF0:
        c = '\r';
        break;
      case 0xF1:
        c = '\n';
        break;
      case 0xF2:
        c = '\0';
        break;
      case 0xF3:
        c = '\x1a';
        break;
      case 0xF4:
        c = ',';
        break;
      default:
        break;
    }
    bytes.push_back(c);
  }
  return bytes;
}

// Lines of the shapes catalogues come in, each input byte a run of like lines: which text (bits
// 0 and 1), a NUL in it or not (bit 2), which line end (bits 3 to 5: CR LF, a lone LF, CR alone,
// LF CR, CR NUL LF, LF NUL CR, LF LF CR, or a line longer than a sweep takes), and how many such
// lines (bits 6 and 7: 1, 3, 20 or 150), so that sweeps run over many pieces of each shape.
// At most about 48 KiB in all.
std::string Shaped(const std::uint8_t* data, std::size_t size) {
  static const char* const kTexts[] = {"p,q,r", "a,b,c,d", "", "x"};
  static const std::string kEnds[] = {"\r\n",        "\n",          "\r",     "\n\r",
                                      {"\r\0\n", 3}, {"\n\0\r", 3}, "\n\n\r", "\r\n"};
  static const int kRepeats[] = {1, 3, 20, 150};
  // Enough for sweeps over many pieces, little enough for many runs a second.
  constexpr std::size_t kMostBytes = 48 << 10;
  std::string bytes;
  for (std::size_t i = 0; i < size && bytes.size() < kMostBytes; ++i) {
    const unsigned b = data[i];
    std::string line = kTexts[b & 3];
    if ((b & 4) != 0) line.insert(line.size() / 2, 1, '\0');
    const unsigned end = (b >> 3) & 7;
    if (end == 7) line += std::string(1100 + 16 * (b & 3), 'y');
    line += kEnds[end];
    for (int k = 0; k < kRepeats[b >> 6]; ++k) bytes += line;
    // A Ctrl-Z now and then, where the data ends.
    if (b == 0x7F) bytes.push_back('\x1a');
  }
  return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first bytes choose the read sizes.
  const std::size_t nSizes = data[0] % 8;
  if (size < 1 + nSizes) return 0;
  std::vector<std::uint16_t> sizes;
  for (std::size_t i = 0; i < nSizes; ++i)
    sizes.push_back(static_cast<std::uint16_t>(data[1 + i] * 3));
  // The same byte chooses how much the disk offers from what it has read ahead, the level of
  // scan, and the count most lines are taken to hold.
  const std::size_t aheadLimit = static_cast<std::size_t>(data[0] >> 3) * 700;
  const int level = data[0] >> 6;
  const int usual = (data[0] >> 3) % 4;
  // The next byte chooses between the bytes as they are and lines of catalogue shapes.
  const bool shaped = size > 1 + nSizes && data[1 + nSizes] >= 0x80;
  const std::string bytes = shaped ? Shaped(data + 2 + nSizes, size - 2 - nSizes)
                                   : Raw(data + 1 + nSizes, size - 1 - nSizes);
  bool tooLong = false;
  const std::vector<std::string> expected = Reference(bytes, tooLong);

  for (int way = 0; way < 4; ++way) {
    ScriptedDisk disk(bytes, sizes, aheadLimit);
    StringSpace strings(1 << 20);
    Str line(strings);
    FileTable files(disk);
    FileTableForTest::UseScanLevel(files, level);
    std::vector<std::string> lines;
    std::vector<int> counts;
    int error = 0;
    try {
      files.OpenForReading("x", 1);
      if (way == 0) {
        while (files.AtEndOfFile(1) == 0) {
          files.ReadLine(1, line);
          lines.emplace_back(line.View());
          counts.push_back(CountOccurrences(line.View(), ","));
        }
      } else if (way == 1) {
        for (int n; (n = files.NextLineCount(1, line)) != FileTable::kNoLine;) counts.push_back(n);
        files.TakeLastLine(1, line);
      } else {
        // Every line listed, a few at a time; or only the unusual ones, a few at a time.
        const int asked = way == 2 ? -1 : usual;
        FileTable::LineCount listed[3];
        while (true) {
          const FileTable::LineRun run = files.NextLineCounts(1, line, asked, listed, 3);
          if (run.lines == 0) break;
          const std::size_t first = counts.size();
          counts.insert(counts.end(), static_cast<std::size_t>(run.lines), asked);
          int before = -1;
          for (int k = 0; k < run.unusual; ++k) {
            const FileTable::LineCount& u = listed[k];
            if (u.line <= before || u.line >= run.lines || u.count == asked) std::abort();
            before = u.line;
            counts[first + static_cast<std::size_t>(u.line)] = u.count;
          }
        }
        files.TakeLastLine(1, line);
      }
    } catch (const RuntimeError& e) {
      error = e.error;
    }
    if (tooLong) {
      if (error != err::kIllegalFunctionCall) std::abort();
      continue;
    }
    if (error != 0) std::abort();
    if (counts.size() != expected.size()) std::abort();
    for (std::size_t k = 0; k < expected.size(); ++k) {
      int commas = 0;
      for (char c : expected[k]) commas += c == ',' ? 1 : 0;
      if (counts[k] != commas) std::abort();
      if (way == 0 && lines[k] != expected[k]) std::abort();
    }
    if (way >= 1 && !expected.empty() && line.View() != expected.back()) std::abort();
  }
  return 0;
}

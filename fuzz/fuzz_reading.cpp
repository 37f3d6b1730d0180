// The line cutter against a plain reference of the reading rules, through reads of random size
// and a random share of them offered as read ahead. Both ways of reading (ReadLine with
// CountOccurrences, and the counted scan at a chosen level) must give the reference's lines and
// comma counts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "checker/file_table.h"
#include "checker/read_errors.h"
#include "checker/reading/counted_scan.h"
#include "fuzz/meant_bytes.h"
#include "support/count.h"

namespace {

using namespace vant;

// The lines that the reading rules give, on the whole data at once: their texts one after
// another, where each ends, and the commas of each.
struct Reference {
  std::string text;              // every line's text, one after another
  std::vector<std::size_t> ends; // where each line's text ends in it
  std::vector<int> commas;       // the commas of each line
  bool tooLong = false;          // a line is as long as the longest string or longer
  std::string_view Line(std::size_t k) const {
    const std::size_t from = k == 0 ? 0 : ends[k - 1];
    return std::string_view(text).substr(from, ends[k] - from);
  }
};

Reference ReadingRules(const std::string& bytes) {
  Reference r;
  const std::size_t size = std::min(bytes.find('\x1a'), bytes.size());
  // Written in place: the text is never longer than the data.
  r.text.resize(size);
  std::size_t out = 0;
  std::size_t i = 0;
  while (i < size) {
    const std::size_t start = out;
    int commas = 0;
    bool lastLF = false;
    while (i < size) {
      const char b = bytes[i++];
      if (b == '\0') continue;
      if (b == '\r' && !lastLF) {
        if (i < size && bytes[i] == '\n') ++i;
        break;
      }
      lastLF = b == '\n';
      commas += b == ',' ? 1 : 0;
      r.text[out++] = b;
    }
    if (out - start >= kMaxStringLength) r.tooLong = true;
    r.ends.push_back(out);
    r.commas.push_back(commas);
  }
  r.text.resize(out);
  return r;
}

// A disk that holds one file and delivers it in reads of sizes from a script.
class ScriptedDisk final : public Disk {
 public:
  // Holds data from then on, delivered in reads of sizes (each at most the size asked for).
  void Hold(const std::string& data, const std::vector<std::uint16_t>& sizes,
            std::size_t aheadLimit) {
    data_ = data;
    sizes_ = sizes;
    aheadLimit_ = aheadLimit;
  }
  DosVersion Version() override { return {5, 0}; }
  std::uint8_t CurrentDrive() override { return 2; }
  DosResult CurrentDirectory(std::uint8_t, std::string& out) override {
    out = "WORK";
    return DosResult::Ok();
  }
  DosResult OpenForRead(std::string_view, std::uint16_t& handle) override {
    handle = 5;
    Rewind();
    return DosResult::Ok();
  }
  // Back to the start of the data and of the script, as a fresh open leaves it.
  void Rewind() {
    pos_ = 0;
    next_ = 0;
  }
  DosResult Read(std::uint16_t, std::uint8_t* buf, std::uint16_t count,
                 std::uint16_t& got) override {
    std::size_t want = count;
    if (!sizes_.empty()) want = std::min<std::size_t>(want, sizes_[next_++ % sizes_.size()]);
    want = std::min(want, data_.size() - pos_);
    std::memcpy(buf, data_.data() + pos_, want);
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
      if (!sizes_.empty()) want = std::min<std::size_t>(want, sizes_[n % sizes_.size()]);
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
  std::size_t aheadLimit_ = 0;
  std::size_t pos_ = 0;
  std::size_t next_ = 0;
};

// Lines of the shapes catalogues come in, each input byte a run of like lines: which text (bits
// 0 and 1), a NUL in it or not (bit 2), which line end (bits 3 to 5: CR LF, a lone LF, CR alone,
// LF CR, CR NUL LF, LF NUL CR, LF LF CR, or a line longer than a sweep takes), and how many such
// lines (bits 6 and 7: 1, 3, 20 or 150), so that sweeps run over many pieces of each shape.
// At most about 3 KiB in all.
std::string Shaped(const std::uint8_t* data, std::size_t size) {
  static const char* const kTexts[] = {"p,q,r", "a,b,c,d", "", "x"};
  static const std::string kEnds[] = {"\r\n",        "\n",          "\r",     "\n\r",
                                      {"\r\0\n", 3}, {"\n\0\r", 3}, "\n\n\r", "\r\n"};
  static const int kRepeats[] = {1, 3, 20, 150};
  // Enough for sweeps over many pieces, little enough for many runs a second.
  constexpr std::size_t kMostBytes = 3 << 10;
  std::string bytes;
  for (std::size_t i = 0; i < size && bytes.size() < kMostBytes; ++i) {
    const unsigned b = data[i];
    std::string line = kTexts[b & 3];
    if ((b & 4) != 0) line.insert(line.size() / 2, 1, '\0');
    const unsigned end = (b >> 3) & 7;
    if (end == 7) line += std::string(1100 + 16 * (b & 3), 'y');
    line += kEnds[end];
    for (int k = 0; k < kRepeats[b >> 6] && bytes.size() < kMostBytes; ++k) bytes += line;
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
    // Reads of a few bytes at the least: each read costs the scan a block's work, and reads of
    // 16 to 781 bytes still end anywhere in a block.
    sizes.push_back(static_cast<std::uint16_t>(16 + data[1 + i] * 3));
  // The same byte chooses how much the disk offers from what it has read ahead, the level of
  // scan, and the count most lines are taken to hold.
  const std::size_t aheadLimit = static_cast<std::size_t>(data[0] >> 3) * 700;
  const int level = data[0] >> 6;
  const int usual = (data[0] >> 3) % 4;
  // The next byte chooses between the bytes as they are and lines of catalogue shapes.
  const bool shaped = size > 1 + nSizes && data[1 + nSizes] >= 0x80;
  const std::string bytes = shaped ? Shaped(data + 2 + nSizes, size - 2 - nSizes)
                                   : vant::MeantBytes(data + 1 + nSizes, size - 1 - nSizes);
  const Reference expected = ReadingRules(bytes);
  const std::size_t lineCount = expected.ends.size();
  // The LFs kept as text: those of the lines' text, and the lines that hold one.
  LoneLfCount expectedLfs;
  for (std::size_t k = 0; k < lineCount && !expected.tooLong; ++k) {
    const std::string_view text = expected.Line(k);
    const auto lfs = std::count(text.begin(), text.end(), '\n');
    expectedLfs.lfs += lfs;
    expectedLfs.lines += lfs > 0 ? 1 : 0;
  }

  // One disk, one file table and one open file for every run, each way reading the file afresh
  // from its start: opening and closing cost as much as a small catalogue's reading.
  static ScriptedDisk disk;
  static FileTable files(disk);
  static const bool opened = [] {
    files.OpenForReading("x", 1);
    return true;
  }();
  (void)opened;
  disk.Hold(bytes, sizes, aheadLimit);
  for (int way = 0; way < 4; ++way) {
    disk.Rewind();
    files.Record(1).Restart();
    StringSpace strings(1 << 20);
    Str line(strings);
    std::vector<int> counts;
    counts.reserve(lineCount);
    int error = 0;
    // A line that cannot be read is the scan's result; the check fails with ReadLine's error.
    // (No read fails here.)
    auto noLine = [&error](RunEnd why) {
      if (why == RunEnd::kReadFailed) std::abort();
      if (why != RunEnd::kDataEnd) error = ErrorOfUnreadableLine(why);
    };
    const std::size_t room = strings.Free() + line.Size();
    std::string last;
    LoneLfCount lfs;
    try {
      CountedScan scan(files.Record(1), level);
      scan.CountLoneLfs();
      if (way == 0) {
        while (files.AtEndOfFile(1) == 0) {
          files.ReadLine(1, line);
          // Line for line the reference's text.
          if (counts.size() >= lineCount || line.View() != expected.Line(counts.size())) {
            if (!expected.tooLong) std::abort();
          }
          counts.push_back(CountOccurrences(line.View(), ","));
        }
      } else if (way == 1) {
        for (int n; (n = scan.NextLineCount(room)) != CountedScan::kNoLine;) {
          counts.push_back(n);
        }
        noLine(scan.End());
        lfs = scan.LoneLfs();
        scan.TakeLastLine(last);
      } else {
        // Every line listed, a few at a time; or only the unusual ones, a few at a time.
        const int asked = way == 2 ? -1 : usual;
        LineCount listed[3];
        while (true) {
          const LineRun run = scan.NextLineCounts(room, asked, listed, 3);
          if (run.lines == 0) {
            noLine(run.end);
            break;
          }
          const std::size_t first = counts.size();
          counts.insert(counts.end(), static_cast<std::size_t>(run.lines), asked);
          int before = -1;
          for (int k = 0; k < run.unusual; ++k) {
            const LineCount& u = listed[k];
            if (u.line <= before || u.line >= run.lines || u.count == asked) std::abort();
            before = u.line;
            counts[first + static_cast<std::size_t>(u.line)] = u.count;
          }
        }
        lfs = scan.LoneLfs();
        scan.TakeLastLine(last);
      }
    } catch (const RuntimeError& e) {
      error = e.error;
    }
    if (expected.tooLong) {
      if (error != err::kIllegalFunctionCall) std::abort();
      continue;
    }
    if (error != 0) std::abort();
    if (counts != expected.commas) std::abort();
    if (way >= 1 && lineCount > 0 && last != expected.Line(lineCount - 1)) std::abort();
    if (way >= 1 && !(lfs == expectedLfs)) std::abort();
  }
  return 0;
}

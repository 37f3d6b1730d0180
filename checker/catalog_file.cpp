#include "checker/catalog_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "checker/line_scan_masks.h"
#include "platform/dos_name.h"
#include "support/scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vant {

namespace {

constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kLF = 0x0A;
constexpr std::uint8_t kNUL = 0x00;
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::size_t kPathLimit = 129;
constexpr std::size_t kCurrentDirLimit = 63;

// One part of a path cut to 8.3, its letters as typed; false when the part is refused.
bool CutPart(std::string_view part, std::string& out) {
  out.clear();
  if (part == "." || part == "..") {
    out.assign(part);
    return true;
  }
  if (part.empty() || part.front() == '.') return false;
  const std::size_t dot = part.find('.');
  std::string_view base;
  std::string_view ext;
  if (dot == std::string_view::npos) {
    base = part.substr(0, 8);
    if (part.size() > 8) ext = part.substr(8);
  } else if (dot > 8) {
    // The 9th character starts the extension, as if a dot stood before it, so the dot that
    // follows is a second dot.
    return false;
  } else {
    base = part.substr(0, dot);
    ext = part.substr(dot + 1);
    if (ext.find('.') != std::string_view::npos) return false;
  }
  if (ext.size() > 3) ext = ext.substr(0, 3);
  out.assign(base);
  if (!ext.empty()) {
    out.push_back('.');
    out.append(ext);
  }
  return true;
}

} // namespace

std::variant<NameRefusal, PreparedName> PrepareFileName(std::string_view typed, Disk& disk) {
  std::uint8_t drive = disk.CurrentDrive(); // 0 = A:
  std::string_view rest = typed;
  bool driveGiven = false;
  if (typed.size() >= 2 && typed[1] == ':') {
    const char letter = FoldLetter(typed[0]);
    if (letter < 'A' || letter > 'Z') return NameRefusal{err::kBadFileName};
    drive = static_cast<std::uint8_t>(letter - 'A');
    rest = typed.substr(2);
    driveGiven = true;
  }
  for (char c : rest) {
    if (IsRefusedInName(static_cast<unsigned char>(c))) return NameRefusal{err::kBadFileName};
  }
  const bool absolute = !rest.empty() && IsPathSeparator(rest.front());

  std::string currentDir;
  std::size_t depth = 0;
  if (!absolute) {
    const DosResult r = disk.CurrentDirectory(static_cast<std::uint8_t>(drive + 1), currentDir);
    if (r.carry) return NameRefusal{err::kDeviceUnavailable};
    if (!currentDir.empty()) {
      depth = 1 + static_cast<std::size_t>(
                      std::count_if(currentDir.begin(), currentDir.end(), IsPathSeparator));
    }
  }

  // Cut the typed parts to 8.3 and follow their "." and ".." to see that none climbs above the
  // root.
  std::string spelled;
  std::size_t i = absolute ? 1 : 0;
  std::string part;
  std::size_t level = depth;
  while (true) {
    std::size_t j = i;
    while (j < rest.size() && !IsPathSeparator(rest[j])) ++j;
    if (!CutPart(rest.substr(i, j - i), part)) return NameRefusal{err::kBadFileName};
    if (part == "..") {
      if (level == 0) return NameRefusal{err::kBadFileName};
      --level;
    } else if (part != ".") {
      ++level;
    }
    if (i != (absolute ? 1 : 0)) spelled.push_back('\\');
    spelled += part;
    if (j >= rest.size()) break;
    i = j + 1;
  }

  PreparedName out;
  const char driveLetter = static_cast<char>('A' + drive);
  const std::string folded = FoldLetters(spelled);
  out.fullPath = std::string(1, driveLetter) + ":\\";
  if (!absolute && !currentDir.empty()) {
    out.fullPath += currentDir.substr(0, std::min(currentDir.size(), kCurrentDirLimit));
    out.fullPath.push_back('\\');
  }
  out.fullPath += folded;
  if (out.fullPath.size() > kPathLimit) return NameRefusal{err::kBadFileName};

  if (driveGiven || absolute) out.diskName = std::string(1, driveLetter) + ":";
  if (absolute) out.diskName.push_back('\\');
  out.spelling = out.diskName + spelled;
  out.diskName += folded;
  return out;
}

FileTable::~FileTable() {
  CloseAll();
}

bool FileTable::IsOpen(std::int16_t number) const {
  return number >= 1 && number <= 255 && files_[static_cast<std::size_t>(number)] != nullptr;
}

int FileTable::MapCritical(const CriticalFailure& failure) const {
  switch (failure.kind) {
    case CriticalKind::kSharingViolation:
      return err::kPermissionDenied;
    case CriticalKind::kDriveNotReady:
      return err::kDiskNotReady;
    case CriticalKind::kUnknownMedium:
      return err::kDiskMediaError;
    case CriticalKind::kUnitNotFound:
      return err::kDeviceUnavailable;
    case CriticalKind::kGeneralFailure:
      break;
  }
  return err::kDeviceIoError;
}

void FileTable::OpenForReading(std::string_view name, std::int16_t number, const Site& site) {
  if (number < 1 || number > 255) Raise(err::kBadFileNameOrNumber, site);
  if (IsOpen(number)) Raise(err::kFileAlreadyOpen, site);
  std::uint16_t handle = 0;
  DosResult r;
  try {
    auto prepared = PrepareFileName(name, disk_);
    if (const auto* refusal = std::get_if<NameRefusal>(&prepared)) Raise(refusal->error, site);
    r = disk_.OpenForRead(std::get<PreparedName>(prepared).spelling, handle);
  } catch (const CriticalFailure& failure) {
    Raise(MapCritical(failure), site);
  }
  if (r.carry) {
    switch (r.error) {
      case doserr::kPathNotFound:
        Raise(err::kPathNotFound, site);
      case doserr::kAccessDenied:
        Raise(err::kPathFileAccessError, site);
      case doserr::kSharingViolation:
      case doserr::kLockViolation:
        Raise(err::kPermissionDenied, site);
      default:
        Raise(err::kFileNotFound, site);
    }
  }
  std::unique_ptr<Record> rec(new (std::nothrow) Record);
  if (!rec) {
    disk_.Close(handle);
    Raise(err::kOutOfMemory, site);
  }
  rec->handle = handle;
  files_[static_cast<std::size_t>(number)] = std::move(rec);
}

void FileTable::BindOpenHandle(std::uint16_t handle, std::int16_t number, const Site& site) {
  if (number < 1 || number > 255) Raise(err::kBadFileNameOrNumber, site);
  if (IsOpen(number)) Raise(err::kFileAlreadyOpen, site);
  std::unique_ptr<Record> rec(new (std::nothrow) Record);
  if (!rec) Raise(err::kOutOfMemory, site);
  rec->handle = handle;
  files_[static_cast<std::size_t>(number)] = std::move(rec);
}

FileTable::Record& FileTable::Get(std::int16_t number, const Site& site) {
  if (number < 1 || number > 255) Raise(err::kBadFileNameOrNumber, site);
  Record* rec = files_[static_cast<std::size_t>(number)].get();
  if (rec == nullptr) Raise(err::kBadFileNameOrNumber, site);
  return *rec;
}

bool FileTable::Fill(Record& rec, const Site& site) {
  if (!rec.dataMayFollow) return false;
  if (rec.readPos < rec.bytesInBuffer) return true;
  std::uint16_t got = 0;
  DosResult r;
  try {
    r = disk_.Read(rec.handle, rec.buffer.data(), static_cast<std::uint16_t>(kBlock), got);
  } catch (const CriticalFailure& failure) {
    Raise(MapCritical(failure), site);
  }
  if (r.carry) {
    if (r.error == doserr::kSharingViolation || r.error == doserr::kLockViolation) {
      Raise(err::kPermissionDenied, site);
    }
    Raise(err::kPathFileAccessError, site);
  }
  rec.bytesInBuffer = got;
  rec.readPos = 0;
  if (got == 0) {
    rec.dataMayFollow = false;
    return false;
  }
  return true;
}

std::int16_t FileTable::AtEndOfFile(std::int16_t number, const Site& site) {
  Record& rec = Get(number, site);
  if (!Fill(rec, site)) return -1;
  if (rec.buffer[rec.readPos] == kCtrlZ) {
    rec.dataMayFollow = false;
    return -1;
  }
  return 0;
}

void FileTable::ReadLine(std::int16_t number, Str& target, const Site& site) {
  Record& rec = Get(number, site);
  if (AtEndOfFile(number, site) == -1) Raise(err::kInputPastEndOfFile, site);

  StringSpace& space = target.Space();
  // The line is built in a buffer that circulates with the target's, so no line allocates.
  std::string& line = scratch_;
  line.clear();
  bool lastKeptWasLF = false;
  // The line is assembled in pieces of at most 255 bytes; each join holds the joined text, the
  // piece and the result at once, so a line of L bytes needs room for 2L beside the old value.
  // Room is looked at whenever the line grows, so a line that is too long fails in the block
  // where it became too long.
  auto checkRoom = [&](std::size_t length) {
    if (length >= kMaxStringLength) Raise(err::kIllegalFunctionCall, site);
    if (2 * length > space.Free()) Raise(err::kOutOfStringSpace, site);
  };

  bool ended = false;
  while (!ended) {
    if (!Fill(rec, site)) break;
    const std::uint8_t* buf = rec.buffer.data();
    std::size_t pos = rec.readPos;
    const std::size_t end = rec.bytesInBuffer;
    // Copy the plain run up to the next byte with a meaning of its own.
    const std::size_t run = pos + FindLineSpecial(buf + pos, end - pos);
    if (run > pos) {
      line.append(reinterpret_cast<const char*>(buf + pos), run - pos);
      lastKeptWasLF = false;
      pos = run;
      checkRoom(line.size());
    }
    rec.readPos = pos;
    if (pos >= end) continue;
    const std::uint8_t b = buf[pos];
    if (b == kNUL) {
      // NULs are dropped wherever they stand; a run of them goes at once.
      rec.readPos = pos + SkipNuls(buf + pos, end - pos);
      continue;
    }
    if (b == kCtrlZ) {
      rec.dataMayFollow = false;
      break;
    }
    if (b == kLF) {
      line.push_back(static_cast<char>(kLF));
      lastKeptWasLF = true;
      ++rec.readPos;
      checkRoom(line.size());
      continue;
    }
    // A CR.
    ++rec.readPos;
    if (lastKeptWasLF) {
      line.push_back(static_cast<char>(kCR));
      lastKeptWasLF = false;
      checkRoom(line.size());
      continue;
    }
    ended = true;
    if (Fill(rec, site)) {
      const std::uint8_t next = rec.buffer[rec.readPos];
      if (next == kLF) {
        ++rec.readPos;
      } else if (next == kCtrlZ) {
        rec.dataMayFollow = false;
      }
    }
  }
  checkRoom(line.size());
  space.Release(target.Size());
  space.TryClaim(line.size());
  target.RawBytes().swap(line);
}

// --- the counted scan ---

namespace {

constexpr std::size_t kWords = FileTable::kBlock / 64;

// Bit i of the words: byte i of the block is special (CR, LF, NUL, Ctrl-Z) / the counted byte.
void BlockMasksPlain(const std::uint8_t* buf, std::uint8_t counted, std::uint64_t* special,
                     std::uint64_t* count, std::uint64_t* crs, std::uint64_t* lfs) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(0x0D);
  const __m128i lf = _mm_set1_epi8(0x0A);
  const __m128i z = _mm_set1_epi8(0x1A);
  const __m128i zero = _mm_setzero_si128();
  const __m128i want = _mm_set1_epi8(static_cast<char>(counted));
  for (std::size_t w = 0; w < kWords; ++w) {
    std::uint64_t sp = 0;
    std::uint64_t cm = 0;
    std::uint64_t c = 0;
    std::uint64_t l = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + w * 64 + k * 16));
      const __m128i isCr = _mm_cmpeq_epi8(v, cr);
      const __m128i isLf = _mm_cmpeq_epi8(v, lf);
      const __m128i hit = _mm_or_si128(_mm_or_si128(isCr, isLf),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, z), _mm_cmpeq_epi8(v, zero)));
      const auto shift = static_cast<unsigned>(16 * k);
      sp |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit)) & 0xFFFFu)
            << shift;
      cm |= static_cast<std::uint64_t>(
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want))) & 0xFFFFu)
            << shift;
      c |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isCr)) & 0xFFFFu)
           << shift;
      l |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isLf)) & 0xFFFFu)
           << shift;
    }
    special[w] = sp;
    count[w] = cm;
    crs[w] = c;
    lfs[w] = l;
  }
#else
  for (std::size_t w = 0; w < kWords; ++w) {
    std::uint64_t sp = 0;
    std::uint64_t cm = 0;
    std::uint64_t c = 0;
    std::uint64_t l = 0;
    for (std::size_t k = 0; k < 64; ++k) {
      const std::uint8_t b = buf[w * 64 + k];
      if (b == 0x0D || b == 0x0A || b == 0x00 || b == 0x1A) sp |= std::uint64_t{1} << k;
      if (b == counted) cm |= std::uint64_t{1} << k;
      if (b == 0x0D) c |= std::uint64_t{1} << k;
      if (b == 0x0A) l |= std::uint64_t{1} << k;
    }
    special[w] = sp;
    count[w] = cm;
    crs[w] = c;
    lfs[w] = l;
  }
#endif
}

#if defined(__x86_64__)
#define VANT_WIDE_SCAN 1
[[gnu::target("avx2")]] void BlockMasksWide(const std::uint8_t* buf, std::uint8_t counted,
                                            std::uint64_t* special, std::uint64_t* count,
                                            std::uint64_t* crs, std::uint64_t* lfs) {
  const __m256i cr = _mm256_set1_epi8(0x0D);
  const __m256i lf = _mm256_set1_epi8(0x0A);
  const __m256i z = _mm256_set1_epi8(0x1A);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i want = _mm256_set1_epi8(static_cast<char>(counted));
  for (std::size_t w = 0; w < kWords; ++w) {
    std::uint64_t sp = 0;
    std::uint64_t cm = 0;
    std::uint64_t c = 0;
    std::uint64_t l = 0;
    for (std::size_t k = 0; k < 2; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf + w * 64 + k * 32));
      const __m256i isCr = _mm256_cmpeq_epi8(v, cr);
      const __m256i isLf = _mm256_cmpeq_epi8(v, lf);
      const __m256i hit =
          _mm256_or_si256(_mm256_or_si256(isCr, isLf),
                          _mm256_or_si256(_mm256_cmpeq_epi8(v, z), _mm256_cmpeq_epi8(v, zero)));
      const auto shift = static_cast<unsigned>(32 * k);
      sp |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hit)))
            << shift;
      cm |= static_cast<std::uint64_t>(
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, want))))
            << shift;
      c |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(isCr)))
           << shift;
      l |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(isLf)))
           << shift;
    }
    special[w] = sp;
    count[w] = cm;
    crs[w] = c;
    lfs[w] = l;
  }
}

// With byte compares straight into masks there is nothing to gather.
[[gnu::target("avx512f,avx512bw")]] void BlockMasks512(const std::uint8_t* buf,
                                                       std::uint8_t counted, std::uint64_t* special,
                                                       std::uint64_t* count, std::uint64_t* crs,
                                                       std::uint64_t* lfs) {
  const __m512i cr = _mm512_set1_epi8(0x0D);
  const __m512i lf = _mm512_set1_epi8(0x0A);
  const __m512i z = _mm512_set1_epi8(0x1A);
  const __m512i want = _mm512_set1_epi8(static_cast<char>(counted));
  for (std::size_t w = 0; w < kWords; ++w) {
    const __m512i v = _mm512_loadu_si512(buf + w * 64);
    const std::uint64_t c = _mm512_cmpeq_epi8_mask(v, cr);
    const std::uint64_t l = _mm512_cmpeq_epi8_mask(v, lf);
    special[w] = c | l | _mm512_cmpeq_epi8_mask(v, z) | _mm512_testn_epi8_mask(v, v);
    count[w] = _mm512_cmpeq_epi8_mask(v, want);
    crs[w] = c;
    lfs[w] = l;
  }
}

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

// No position.
constexpr std::size_t kNone = ~std::size_t{0};

// What a sweep across the disk's read-ahead found: its complete lines, the CR that ends the
// last of them and the CR before that one (kNone: the last line began before the bytes).
struct Span {
  int lines = 0;
  int unusual = 0; // entries written
  std::size_t lastCr = kNone;
  std::size_t prevCr = kNone;
};

// Longer lines than this are left to the one-line road, which looks at their room; lines up to
// it (and the word in which they pass it) fit the room that a sweep asks for.
constexpr std::size_t kSweptLine = 1024;

// A 512-byte piece as the sweep sees it: the masks of each word, and whether a Ctrl-Z stands in
// it (then ctrlZ holds its masks; otherwise ctrlZ is not filled).
struct PieceMasks {
  WordMasks words[kWords];
  std::uint64_t ctrlZ[kWords];
};

// With byte compares straight into masks there is nothing to gather.
[[gnu::target("avx512f,avx512bw")]] bool ClassifyPiece512(const std::uint8_t* piece,
                                                          std::uint8_t counted, PieceMasks& out) {
  const __m512i cr = _mm512_set1_epi8(0x0D);
  const __m512i lf = _mm512_set1_epi8(0x0A);
  const __m512i z = _mm512_set1_epi8(0x1A);
  const __m512i want = _mm512_set1_epi8(static_cast<char>(counted));
  // Kept in a mask register; only the finished masks go to memory.
  __mmask64 anyZ = 0;
  for (std::size_t w = 0; w < kWords; ++w) {
    const __m512i v = _mm512_loadu_si512(piece + w * 64);
    WordMasks& m = out.words[w];
    m.counted = _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, want));
    m.crs = _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, cr));
    m.lfs = _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, lf));
    m.nuls = _cvtmask64_u64(_mm512_testn_epi8_mask(v, v));
    const __mmask64 zs = _mm512_cmpeq_epi8_mask(v, z);
    out.ctrlZ[w] = _cvtmask64_u64(zs);
    anyZ = _kor_mask64(anyZ, zs);
  }
  return _cvtmask64_u64(anyZ) != 0;
}

// The 64 bits of a word from its two halves' byte compares.
[[gnu::target("avx2")]] inline std::uint64_t WordBits(__m256i lo, __m256i hi) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lo))) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

// Ctrl-Z ends the data once in a file, so it is only looked for word by word in a piece that
// holds one.
[[gnu::target("avx2")]] bool ClassifyPieceWide(const std::uint8_t* piece, std::uint8_t counted,
                                               PieceMasks& out) {
  const __m256i cr = _mm256_set1_epi8(0x0D);
  const __m256i lf = _mm256_set1_epi8(0x0A);
  const __m256i z = _mm256_set1_epi8(0x1A);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i want = _mm256_set1_epi8(static_cast<char>(counted));
  __m256i anyZ = zero;
  for (std::size_t w = 0; w < kWords; ++w) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(piece + w * 64));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(piece + w * 64 + 32));
    WordMasks& m = out.words[w];
    m.counted = WordBits(_mm256_cmpeq_epi8(lo, want), _mm256_cmpeq_epi8(hi, want));
    m.crs = WordBits(_mm256_cmpeq_epi8(lo, cr), _mm256_cmpeq_epi8(hi, cr));
    m.lfs = WordBits(_mm256_cmpeq_epi8(lo, lf), _mm256_cmpeq_epi8(hi, lf));
    m.nuls = WordBits(_mm256_cmpeq_epi8(lo, zero), _mm256_cmpeq_epi8(hi, zero));
    anyZ =
        _mm256_or_si256(anyZ, _mm256_or_si256(_mm256_cmpeq_epi8(lo, z), _mm256_cmpeq_epi8(hi, z)));
  }
  if (_mm256_testz_si256(anyZ, anyZ) != 0) return false;
  for (std::size_t w = 0; w < kWords; ++w) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(piece + w * 64));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(piece + w * 64 + 32));
    out.ctrlZ[w] = WordBits(_mm256_cmpeq_epi8(lo, z), _mm256_cmpeq_epi8(hi, z));
  }
  return true;
}

// The masks of a piece, by the widest compares the level may use.
[[gnu::target("avx2")]] inline bool ClassifyPiece(const std::uint8_t* piece, std::uint8_t counted,
                                                  bool wide512, PieceMasks& out) {
  return wide512 ? ClassifyPiece512(piece, counted, out) : ClassifyPieceWide(piece, counted, out);
}

// What a sweep starts from: the part of the line under way that lies before the bytes.
struct LineSoFar {
  std::size_t carried = 0; // its bytes before the sweep's, NULs included
  int counted = 0;         // its counted bytes
  ReadingCarry carry;      // the reading rules' state after its last byte
};

// The last line ends that a sweep took, a word at a time, so that the end of the last line and
// of the one before it are known without looking back at the bytes.
class TakenEnds {
 public:
  explicit TakenEnds(std::size_t carried)
      : last_{-static_cast<std::ptrdiff_t>(carried) - 1, 1} {} // the line under way began there
  void Took(std::size_t at, std::uint64_t ends) {
    if (ends == 0) return;
    prev_ = last_;
    last_ = Word{static_cast<std::ptrdiff_t>(at), ends};
  }
  std::ptrdiff_t Last() const { return Highest(last_); }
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
// long as nothing needs the one-line road: up to the data's end at a Ctrl-Z, ending each with a
// CR whose next byte is there too, none longer than kSweptLine. The lines whose count is not
// usual go to unusual, at most max of them. Words whose events are in the usual order are taken
// whole.
class LineSweep {
 public:
  LineSweep(const LineSoFar& start, int usual, const std::uint64_t* order,
            FileTable::LineCount* unusual, int max)
      : usual_(usual),
        period_(static_cast<std::int64_t>(usual) + 1),
        order_(order),
        unusual_(unusual),
        max_(max),
        phase_(start.counted),
        carry_(start.carry),
        taken_(start.carried) {}

  [[gnu::target("avx2,popcnt,bmi,bmi2")]] Span Run(const std::uint8_t* bytes, std::size_t size,
                                                   std::uint8_t counted, bool wide512) {
    if (size < 2) return Finish();
    PieceMasks masks;
    std::uint8_t last[FileTable::kBlock];
    const std::size_t usable = size - 1; // a CR's next byte must be there
    for (std::size_t base = 0; base < usable; base += FileTable::kBlock) {
      // The last piece is padded with plain bytes.
      const std::uint8_t* piece = bytes + base;
      if (size - base < FileTable::kBlock) {
        std::memcpy(last, piece, size - base);
        std::memset(last + (size - base), 'x', FileTable::kBlock - (size - base));
        piece = last;
      }
      const bool anyZ = ClassifyPiece(piece, counted, wide512, masks);
      // Words past `usable` or with a Ctrl-Z end the sweep; most pieces have neither.
      const std::size_t whole = std::min<std::size_t>(kWords, (usable - base) / 64);
      const bool plain = !anyZ && whole == kWords;
      for (std::size_t w = 0; w < kWords; ++w) {
        const std::size_t at = base + w * 64;
        // The reading rules decide which CRs end lines; NULs are neither counted nor line
        // ends, so they drop out by themselves.
        std::uint64_t ends = LineEnds(masks.words[w], carry_);
        std::uint64_t cm = masks.words[w].counted;
        const bool closing = !plain && (w >= whole || (anyZ && masks.ctrlZ[w] != 0));
        if (closing) {
          if (at >= usable) return Finish();
          // Nothing past `usable`, nor from a Ctrl-Z on, where the data ends. (A CR right
          // before it is taken.)
          std::uint64_t in = _bzhi_u64(
              ~std::uint64_t{0}, static_cast<unsigned>(std::min<std::size_t>(usable - at, 64)));
          if (anyZ && masks.ctrlZ[w] != 0) in &= _blsmsk_u64(masks.ctrlZ[w]) >> 1;
          cm &= in;
          ends &= in;
        }
        // A line longer than the sweep takes is left to the one-line road, which looks at its
        // room.
        if (ends == 0 && static_cast<std::ptrdiff_t>(at + 64) - taken_.Last() >
                             static_cast<std::ptrdiff_t>(kSweptLine)) {
          return Finish();
        }
        if (!TakeUsualWord(at, cm, ends) && !TakeLineByLine(at, cm, ends)) return Finish();
        if (closing) return Finish();
      }
    }
    return Finish();
  }

 private:
  // A word whose events (counted bytes and line ends) come in the usual order holds only usual
  // lines: its events, gathered in order, are compared with that order at once. The phase then
  // moves on by adds alone, so no word waits on more than an add for the one before.
  [[gnu::target("popcnt,bmi,bmi2"), gnu::always_inline]] bool TakeUsualWord(std::size_t at,
                                                                            std::uint64_t cm,
                                                                            std::uint64_t ends) {
    if (order_ == nullptr || phase_ > usual_) return false;
    const std::uint64_t events = cm | ends;
    const auto k = static_cast<unsigned>(__builtin_popcountll(events));
    if (((_pext_u64(cm, events) ^ order_[phase_]) & _bzhi_u64(~std::uint64_t{0}, k)) != 0) {
      return false;
    }
    const int lines = __builtin_popcountll(ends);
    phase_ += static_cast<std::int64_t>(k) - period_ * lines;
    lines_ += lines;
    taken_.Took(at, ends);
    return true;
  }

  // Any other word, line by line; the phase becomes the counted bytes after its last line end.
  // False when the list is full.
  [[gnu::target("popcnt,bmi,bmi2"), gnu::always_inline]] bool TakeLineByLine(std::size_t at,
                                                                             std::uint64_t cm,
                                                                             std::uint64_t ends) {
    std::uint64_t rest = cm;
    std::uint64_t took = 0;
    for (std::uint64_t bits = ends; bits != 0; bits &= bits - 1) {
      const auto c = static_cast<unsigned>(__builtin_ctzll(bits));
      const std::uint64_t upTo = (std::uint64_t{1} << c) - 1;
      const auto lineCount = static_cast<int>(phase_ + __builtin_popcountll(rest & upTo));
      if (lineCount != usual_) {
        if (listed_ == max_) {
          taken_.Took(at, took);
          return false;
        }
        unusual_[listed_++] = FileTable::LineCount{lines_, lineCount};
      }
      ++lines_;
      took |= std::uint64_t{1} << c;
      rest &= ~upTo;
      phase_ = 0;
    }
    taken_.Took(at, took);
    phase_ += __builtin_popcountll(rest);
    return true;
  }

  Span Finish() const {
    Span out;
    out.lines = lines_;
    out.unusual = listed_;
    if (lines_ == 0) return out;
    out.lastCr = static_cast<std::size_t>(taken_.Last());
    if (lines_ > 1) out.prevCr = static_cast<std::size_t>(taken_.BeforeLast());
    return out;
  }

  const int usual_;
  const std::int64_t period_; // events in a usual line
  const std::uint64_t* order_;
  FileTable::LineCount* unusual_;
  const int max_;
  // Where the next event stands in its line, while the events come in the usual order: the
  // counted bytes so far of the line under way. Above usual, the line is an unusual one.
  std::int64_t phase_;
  ReadingCarry carry_; // the reading rules' state after the last byte
  TakenEnds taken_;
  int lines_ = 0;
  int listed_ = 0;
};

[[gnu::target("avx2,popcnt,bmi,bmi2")]] Span SweepAhead(const std::uint8_t* bytes, std::size_t size,
                                                        std::uint8_t counted, bool wide512,
                                                        const LineSoFar& start, int usual,
                                                        const std::uint64_t* order,
                                                        FileTable::LineCount* unusual, int max) {
  return LineSweep(start, usual, order, unusual, max).Run(bytes, size, counted, wide512);
}

// The rest of a full block from `from` on, when it is the start of a line with no line end and
// no Ctrl-Z in it: what a sweep through the bytes after the block starts from.
[[gnu::target("avx2,popcnt,bmi,bmi2")]] std::optional<LineSoFar> LineStartAtBlockEnd(
    const std::uint8_t* block, std::size_t from, std::uint8_t counted, bool wide512) {
  PieceMasks masks;
  const bool anyZ = ClassifyPiece(block, counted, wide512, masks);
  LineSoFar line;
  line.carried = FileTable::kBlock - from;
  for (std::size_t w = from / 64; w < kWords; ++w) {
    // The bytes before the line are none of its business: the rules begin afresh at a line.
    const std::uint64_t mine =
        w == from / 64 ? ~std::uint64_t{0} << (from & 63) : ~std::uint64_t{0};
    WordMasks m = masks.words[w];
    m.counted &= mine;
    m.crs &= mine;
    m.lfs &= mine;
    m.nuls &= mine;
    if (LineEnds(m, line.carry) != 0 || (anyZ && (masks.ctrlZ[w] & mine) != 0)) return std::nullopt;
    line.counted += __builtin_popcountll(m.counted);
  }
  return line;
}
#endif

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
    for (std::size_t w = 0; w < kWords; ++w) {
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
  for (std::size_t w = 0; w < kWords; ++w) {
    countBefore[w] = before;
    before += Pop<kLevel>(count[w]);
    const std::uint64_t afterCr = (crs[w] << 1) | carry;
    carry = crs[w] >> 63;
    odd[w] = special[w] & ~crs[w] & ~(lfs[w] & afterCr);
  }
}

[[gnu::always_inline]] inline std::size_t FileTable::ScanState::NextSpecial(std::size_t pos,
                                                                            std::size_t end) const {
  std::size_t w = pos >> 6;
  if (w >= kWords) return end;
  std::uint64_t bits = special[w] & (~std::uint64_t{0} << (pos & 63));
  while (bits == 0) {
    if (++w >= kWords) return end;
    bits = special[w];
  }
  const std::size_t at = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
  return at < end ? at : end;
}

[[gnu::always_inline]] inline std::size_t FileTable::ScanState::NextOdd(std::size_t pos,
                                                                        std::size_t end) const {
  std::size_t w = pos >> 6;
  if (w >= kWords) return end;
  std::uint64_t bits = odd[w] & (~std::uint64_t{0} << (pos & 63));
  while (bits == 0) {
    if (++w >= kWords) return end;
    bits = odd[w];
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
  // The hot state lives in locals and goes back to the record and the scan state wherever
  // another routine looks at them.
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
    const std::size_t e = st.NextSpecial(pos, end);
    if (e > pos) {
      counted += st.Counted<kLevel>(pos, e);
      length += e - pos;
      lastKeptWasLF = false;
      pos = e;
      segEnd = e;
      if (length >= kMaxStringLength || 2 * length > room) {
        rec.readPos = pos;
        if (length >= kMaxStringLength) Raise(err::kIllegalFunctionCall, sites.readLine);
        Raise(err::kOutOfStringSpace, sites.readLine);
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
      if (length >= kMaxStringLength || 2 * length > room) {
        rec.readPos = pos;
        if (length >= kMaxStringLength) Raise(err::kIllegalFunctionCall, sites.readLine);
        Raise(err::kOutOfStringSpace, sites.readLine);
      }
      continue;
    }
    // A CR ends the line; a LF right after it goes with it.
    segEnd = e;
    pos = e + 1;
    if (pos < end) {
      const std::uint8_t next = rec.buffer[pos];
      if (next == kLF) {
        ++pos;
      } else if (next == kCtrlZ) {
        rec.dataMayFollow = false;
      }
    } else if (refill(segEnd)) {
      // The line's bytes went to the kept text with the old block.
      segEnd = segStart;
      const std::uint8_t next = rec.buffer[pos];
      if (next == kLF) {
        ++pos;
      } else if (next == kCtrlZ) {
        rec.dataMayFollow = false;
      }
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
  if (w >= kWords) return countBefore[kWords - 1] + Pop<kLevel>(count[kWords - 1]);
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
    const Span span = SweepAhead(rec.buffer.data() + start, rec.bytesInBuffer - start, st.counted,
                                 kLevel >= 3, LineSoFar{}, usual, UsualOrder(usual), list, room);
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
                                 UsualOrder(usual), list, max);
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
// first byte that needs the one-line road (a NUL, a Ctrl-Z, a LF that follows no CR); each CR's
// next byte must lie before it too.
template <int kLevel>
[[gnu::always_inline]] inline FileTable::LineRun FileTable::SweepBlockByCrs(
    Record& rec, std::int16_t number, const Str& target, int usual, LineCount* list, int max) {
  ScanState& st = scan_;
  if (!Sweepable(rec, number, target, 3 * kBlock)) return LineRun{};
  const std::size_t start = rec.readPos;
  const std::size_t limit = st.NextOdd(start, rec.bytesInBuffer);
  LineRun run;
  std::size_t lineStart = start;
  std::size_t lastStart = 0;
  std::size_t lastEnd = 0;
  int countAtStart = st.CountedBefore<kLevel>(start);
  bool done = false;
  for (std::size_t w = start >> 6; !done && w < kWords && (w << 6) < limit; ++w) {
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
  // Everything else goes the one-line way; nearly always that is the line that runs into the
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

void FileTable::CloseAll() {
  for (auto& rec : files_) {
    if (rec) {
      disk_.Close(rec->handle);
      rec.reset();
    }
  }
}

} // namespace vant

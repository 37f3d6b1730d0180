#include "checker/pieces/piece_plan.h"

#include <algorithm>
#include <vector>

#include "checker/scan/catalogue_bytes.h"

namespace vant {

namespace {

bool IsOrdinary(std::uint8_t b) {
  return b != kCR && b != kLF && b != kNUL && b != kCtrlZ;
}

} // namespace

std::optional<std::size_t> SureLineStart(const std::uint8_t* bytes, std::size_t n) {
  std::size_t i = 0;
  while (i < n && !IsOrdinary(bytes[i])) {
    if (bytes[i] == kCtrlZ) return std::nullopt;
    ++i;
  }
  // Past the ordinary byte, as ReadLine goes on from it.
  bool lastKeptWasLF = false;
  for (++i; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    if (b == kCtrlZ) return std::nullopt;
    if (b == kNUL) continue;
    if (b == kLF) {
      lastKeptWasLF = true;
      continue;
    }
    if (b != kCR || lastKeptWasLF) {
      lastKeptWasLF = false;
      continue;
    }
    // A CR that ends the line: the byte after it says whether a LF goes with it.
    if (i + 1 >= n) return std::nullopt;
    const std::uint8_t next = bytes[i + 1];
    if (next == kCtrlZ) return std::nullopt;
    return i + 1 + (next == kLF ? 1 : 0);
  }
  return std::nullopt;
}

std::vector<std::uint64_t> PlanPieces(std::uint64_t size, std::uint64_t pieceSize, std::size_t look,
                                      const ReadAt& read) {
  std::vector<std::uint64_t> starts{0};
  if (pieceSize == 0) return starts;
  std::vector<std::uint8_t> window(look);
  // A file whose first places hold no sure line start (one long line, say) is not looked
  // through to its end: its pieces would not be taken anyway.
  constexpr int kMostMisses = 4;
  int misses = 0;
  for (std::uint64_t at = pieceSize; at < size; at += pieceSize) {
    if (at <= starts.back()) continue;
    // A few KiB nearly always hold a sure line start; the whole look only where they do not.
    constexpr std::size_t kFirstLook = 4096;
    std::size_t got = read(at, window.data(), std::min(look, kFirstLook));
    std::optional<std::size_t> start = SureLineStart(window.data(), got);
    if (!start && look > kFirstLook && got == kFirstLook) {
      got = read(at, window.data(), look);
      start = SureLineStart(window.data(), got);
    }
    if (!start || at + *start >= size) {
      if (starts.size() == 1 && ++misses == kMostMisses) break;
      continue;
    }
    // Cuts after long lines may fall on the same line start.
    if (at + *start > starts.back()) starts.push_back(at + *start);
  }
  return starts;
}

} // namespace vant

#include "checker/reading/piece_plan.h"

#include <algorithm>
#include <vector>

#include "checker/reading/reading_rules.h"

namespace vant {

std::optional<std::size_t> SureLineStart(const std::uint8_t* bytes, std::size_t n) {
  std::size_t i = 0;
  while (i < n && IsLineSpecial(bytes[i])) {
    if (EndsData(bytes[i])) return std::nullopt;
    ++i;
  }
  // Past the ordinary byte, as ReadLine goes on from it.
  InLineRule rule;
  for (++i; i < n; ++i) {
    switch (rule.Take(bytes[i])) {
      case ByteMeaning::kDataEnd:
        return std::nullopt;
      case ByteMeaning::kLineEnd:
        // A CR that ends the line: the byte after it says whether a LF goes with it.
        if (i + 1 >= n) return std::nullopt;
        switch (FollowerOf(bytes[i + 1])) {
          case Follower::kEndsData:
            return std::nullopt;
          case Follower::kJoins:
            return i + 2;
          case Follower::kNextLine:
            return i + 1;
        }
        return std::nullopt;
      case ByteMeaning::kText:
      case ByteMeaning::kDropped:
      case ByteMeaning::kKeptLf:
      case ByteMeaning::kKeptCr:
        break;
    }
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

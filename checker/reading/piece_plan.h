// Where a large catalogue can be cut, so that its pieces can be checked at once on several cores
// and still give exactly the lines of one check from the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vant {

// The first place in bytes[0, n) where a line begins whatever the bytes before them were, or
// none. An ordinary byte (not CR, LF, NUL or Ctrl-Z) is text in any line and leaves no LF kept
// before what follows it; from there the reading rules run without a guess, up to the first CR
// that ends a line, and past its LF. Before an ordinary byte nothing is sure: in a run of CRs
// and LFs each CR ends a line or is text after a lone LF depending on how the run began. A
// Ctrl-Z first gives none, as the data ends there.
std::optional<std::size_t> SureLineStart(const std::uint8_t* bytes, std::size_t n);

// Reads up to n bytes of the file at offset into buf; fewer at its end or on a failure.
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::uint8_t* buf, std::size_t n)>;

// The offsets where the pieces of a file of `size` bytes begin: 0 first, then the sure line
// start after each multiple of pieceSize, looked for within `look` bytes of it (a multiple
// where none is found cuts nothing; when the first four hold none, no more are looked at).
// At least {0}, which is the whole file as one piece, also when a read fails: the check then
// meets the failure itself.
std::vector<std::uint64_t> PlanPieces(std::uint64_t size, std::uint64_t pieceSize, std::size_t look,
                                      const ReadAt& read);

} // namespace vant

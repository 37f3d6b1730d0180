// The batch check of a large catalogue in pieces, on several threads at once, reported in order
// as the check of the whole file from its start would report it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "checker/disk_scan.h"
#include "checker/piece_run.h"

namespace vant {

// Checks a regular file in the pieces that begin at `starts` (PlanPieces; the last piece reads on
// to the end of the file), each read through a disk that `open` gives. The problem lines go to sink
// in order, and the result is what ScanDisk over the whole file would give, the same failure
// included: the pieces are taken in order, and the first to end the data or fail ends the check. A
// piece with more problem lines than a thread holds is checked again by the caller's thread as it
// is reported. buffer (bufferSize bytes, page-aligned) serves those checks.
ScanEnd ScanInPieces(const OpenPieceDisk& open, const std::vector<std::uint64_t>& starts,
                     const PieceLimits& limits, ProblemSink& sink, std::uint8_t* buffer,
                     std::size_t bufferSize);

} // namespace vant

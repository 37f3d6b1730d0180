#include "batch/file_report.h"

#include <algorithm>

namespace vant {

bool FileReport::Lines(std::int64_t first, const LineRun& run, const LineCount* listed) {
  int count = run.unusual;
  if (cap_ > 0 && problems_ + count >= cap_) {
    // The run holds the cap's problem line: up to it, and no further.
    count = static_cast<int>(cap_ - problems_);
    capped_ = true;
    linesToCap_ = first + listed[count - 1].line + 1;
  }
  problems_ += count;
  const bool written = countOnly_ || writer_.Problems(first, listed, count);
  return written && !capped_;
}

} // namespace vant

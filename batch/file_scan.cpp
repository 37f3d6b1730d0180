#include "batch/file_scan.h"

#include <cerrno>
#include <new>

#include "checker/reading/catalogue_reading.h"
#include "checker/reading/file_record.h"
#include "platform/string_limits.h"

namespace vant {

namespace {

// Lines that are only counted: every unseen stretch is taken whole.
class CountedLines final : public LineSink {
 public:
  bool Lines(std::int64_t, const LineRun&, const LineCount*) override { return true; }
  bool TakesUnseen() const override { return true; }
  bool Unseen(std::int64_t, const LineRun&, const UnseenStretch&) override { return true; }
};

// How the reading ended, as the batch form reports it.
void Take(const ReadingEnd& reading, ScanEnd& end) {
  end.lines = reading.lines;
  end.problems = reading.problems;
  end.loneLfs = reading.loneLfs;
  end.head = reading.head;
  switch (reading.how) {
    case ReadingEnd::How::kDataEnd:
      end.how = ScanEnd::How::kDataEnd;
      if (reading.data.ctrlZ) {
        end.ctrlZ = true;
        end.ctrlZInLine = reading.data.inLine;
        end.ctrlZHeld = reading.ctrlZHeld;
      }
      return;
    case ReadingEnd::How::kTooLong:
      end.how = ScanEnd::How::kTooLong;
      return;
    case ReadingEnd::How::kNoRoom:
      end.how = ScanEnd::How::kFailed;
      end.cause = ENOMEM;
      return;
    case ReadingEnd::How::kReadFailed:
      // In the host's words where the source has them.
      end.how = ScanEnd::How::kFailed;
      end.cause = reading.failure.hostError != 0 ? reading.failure.hostError : EIO;
      return;
    case ReadingEnd::How::kStopped:
      end.how = ScanEnd::How::kStopped;
      return;
  }
}

} // namespace

ScanEnd ScanFile(ByteSource& source, WorkerThreads& workers, const PieceSettings& settings,
                 LineSink* sink) {
  ScanEnd end;
  try {
    FileRecord rec(source);
    ReadingSettings reading;
    reading.pieces = settings;
    CatalogueReading lines(rec, &workers, reading);
    CountedLines counted;
    try {
      // The interactive program's string space, so that the same line is too long at the same
      // length: a line of the longest string's length fails before the space could run out.
      Take(lines.Run(sink != nullptr ? *sink : counted, kStringSpace), end);
    } catch (const std::bad_alloc&) {
      // What was read up to there still counts for the notes.
      Take(lines.SoFar(), end);
      end.how = ScanEnd::How::kFailed;
      end.cause = ENOMEM;
    }
  } catch (const std::bad_alloc&) {
    end.how = ScanEnd::How::kFailed;
    end.cause = ENOMEM;
  }
  return end;
}

} // namespace vant

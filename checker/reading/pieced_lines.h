// The lines of a catalogue as the check and the batch form take them: from pieces checked on
// worker threads for as long as each can be taken as its thread found it, then from the counted
// scan of the file itself, from the first line that the pieces did not give. A failed read, a
// Ctrl-Z, the end of the file, a line too long and the last line are always met by that scan
// itself, where a reading from the start would meet them.
//
// The places where the pieces meet are line starts in the bytes that were actually read: a
// piece is taken only when its own reading ends exactly at its end, between lines, and the next
// piece only when its first byte is not a LF that a reading of both together would have taken
// with the CR that ended the piece before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "checker/reading/counted_scan.h"
#include "checker/reading/file_record.h"
#include "checker/reading/line_runs.h"
#include "checker/reading/line_sink.h"
#include "checker/reading/piece_part.h"
#include "checker/reading/piece_reader.h"
#include "platform/worker_threads.h"

namespace vant {

class PiecedLines {
 public:
  // scan: the counted scan of rec, from the start of its file, which nothing has read yet.
  // workers: the threads that may check pieces; null for none.
  PiecedLines(FileRecord& rec, CountedScan& scan, WorkerThreads* workers,
              const PieceSettings& settings);
  ~PiecedLines();
  PiecedLines(const PiecedLines&) = delete;
  PiecedLines& operator=(const PiecedLines&) = delete;

  // The next run, as CountedScan::NextLineCounts gives them for the good line's count (room as
  // it says): lines that hold another count are listed in unusual, at most max of them. With
  // stretches, a run may instead be an unseen stretch (listed false, its unusual lines only
  // counted, Stretch() telling more); a consumer that cannot take it whole calls ListStretch(),
  // and the next runs are the stretch's lines listed. The first call decides whether the file is
  // read in pieces: only a file of which nothing has been read, and only where the room holds
  // any line beside any line before it, so that a line is too long at the same length in a
  // piece as here.
  LineRun Next(std::size_t room, LineCount* unusual, int max, bool stretches = false);
  // The stretch that Next just gave.
  const UnseenStretch& Stretch() const { return stretch_; }
  void ListStretch();

  // The LFs kept as text in the lines handed out so far: the parts' that were taken, and the
  // scan's for what it read itself, so the same whether the file was read in pieces or not.
  LoneLfCount LoneLfs() const;
  // Once the lines have ended, the file's first bytes as its first reads delivered them: those
  // of the pieces taken from its start, and the scan's own after them.
  const FileHead& Head() const { return rec_.head; }

  // The pieces taken as their threads found them, their parts, and the threads that checked
  // pieces.
  std::size_t PiecesTaken() const { return taken_; }
  std::size_t PartsTaken() const { return partsTaken_; }
  std::size_t Threads() const { return threads_; }

 private:
  // Where the handing out of the current part stands: its first problem lines, the offer of
  // its unseen stretch, or the rest of it.
  enum class Stage { kHead, kStretchOffered, kRest };
  void StartPieces(std::size_t room);
  // The part to hand lines from, taking the next piece's first part where one is due; null when
  // the pieces end here, the reading having been handed to the scan.
  const PiecePart* CurrentPart();
  // The part's lines from where the handing out stands, its problem lines listed: at most max of
  // them, none past its entry number limit; the run ends after the last listed when entries are
  // left before the limit, else at endLine (-1: right after the last listed).
  LineRun Listed(LineCount* unusual, int max, std::int64_t limit, std::int64_t endLine);
  // The offer of the part's unseen stretch, after its first problem lines.
  LineRun OfferStretch();
  // Done with the part: the next begins where it ended.
  void EndPart();
  // The scan reads on by itself from offset, at a line's start.
  void ScanOn(std::uint64_t offset, bool afterBareCr);

  FileRecord& rec_;
  CountedScan& scan_;
  WorkerThreads* workers_;
  PieceSettings settings_;
  bool decided_ = false;                  // the first call has looked at reading pieces
  std::unique_ptr<PieceReader> reader_;   // the pieces, while they last
  std::size_t piece_ = 0;                 // the piece being handed out
  bool firstPart_ = true;                 // its next part is its first
  const PiecePart* part_ = nullptr;       // the part being handed out
  std::optional<ProblemList::Reader> at_; // where the part's listing stands
  std::int64_t handed_ = 0;               // of the part's lines, those handed out
  std::int64_t listed_ = 0;               // of its problem lines, those handed out
  std::int64_t headSurplus_ = 0;          // the surplus of the first ones
  Stage stage_ = Stage::kHead;
  bool listStretch_ = false;   // the stretch offered is to be listed
  std::int64_t tailFirst_ = 0; // the place of the tail's first problem line
  UnseenStretch stretch_;
  std::uint64_t partStart_ = 0; // the file offset where the part begins
  bool afterBareCr_ = false;    // the piece before ended at a CR, its next byte unseen
  std::string lastLine_;        // the last line handed out, as ReadLine would have it
  bool anyHanded_ = false;      // a part's lines have been handed out
  std::size_t taken_ = 0;       // pieces taken whole
  std::size_t partsTaken_ = 0;  // parts taken whole
  std::size_t threads_ = 0;
  LoneLfCount partsLfs_; // the kept LFs of the parts taken
  FileHead head_;        // the file's first bytes, from the pieces taken
};

} // namespace vant

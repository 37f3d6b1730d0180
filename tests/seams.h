// What only the tests and the fuzz targets look at or change inside production classes: the
// classes name these structs as friends and nothing else uses them.
#pragma once

#include "checker/file_table.h"
#include "console/screen.h"

namespace vant {

struct FileTableForTest {
  // The level of scan in use: the highest this processor can run, unless lowered.
  static int ScanLevel(const FileTable& files) { return files.ScanLevel(); }
  // Lowers the level of scan (clamped to what the processor runs), so that every level can be
  // compared on one machine.
  static void UseScanLevel(FileTable& files, int level) { files.UseScanLevel(level); }
  // When and how a large catalogue is checked in pieces, so that small files can be.
  static void UsePieces(FileTable& files, const PieceSettings& pieces) { files.pieces_ = pieces; }
};

struct ScreenForTest {
  // A digit template is active.
  static bool TemplateActive(const Screen& screen) { return screen.templateActive_; }
};

} // namespace vant

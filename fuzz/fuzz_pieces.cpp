// A catalogue read in pieces on several threads against the same catalogue read from the start:
// the counted scan must get every line's count, the last line and the failure alike, with pieces
// of every size cut at every place. The first bytes choose the pieces, the rest is the file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/fed_scan.h"

namespace {

const std::string& Dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/vantorellis-fuzz-pieces-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made == nullptr) std::abort();
    return std::string(made);
  }();
  return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  vant::PieceSettings pieces;
  pieces.threads = 2 + data[0] % 3;
  pieces.minFileSize = 0;
  pieces.pieceSize = 1 + data[1] % 128;
  pieces.look = 1 + data[2] % 64;
  pieces.maxProblems = 1 + data[3] % 32;
  const int max = 1 + data[0] / 16;
  const std::string bytes(reinterpret_cast<const char*>(data + 4), size - 4);
  std::ofstream(Dir() + "/CAT.TXT", std::ios::binary | std::ios::trunc) << bytes;
  const vant::FedScan whole = vant::ScanCatalogue(Dir(), vant::PieceSettings{}, max);
  const vant::FedScan fed = vant::ScanCatalogue(Dir(), pieces, max);
  if (!(whole == fed) || !fed.wellFormed) std::abort();
  return 0;
}

// The naming rules: a refused character never reaches the disk, and a prepared name prepared
// again comes out the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "checker/file_naming.h"
#include "checker/file_table.h"
#include "platform/dos_name.h"

namespace {

using namespace vant;

class NameDisk final : public Disk {
 public:
  DosVersion Version() override { return {5, 0}; }
  std::uint8_t CurrentDrive() override { return 2; }
  DosResult CurrentDirectory(std::uint8_t drive, std::string& out) override {
    if (drive != 0 && drive != 3) return DosResult::Fail(15);
    out = "WORK\\SUB";
    return DosResult::Ok();
  }
  DosResult OpenForRead(std::string_view, std::uint16_t&) override { return DosResult::Fail(2); }
  DosResult Read(std::uint16_t, std::uint8_t*, std::uint16_t, std::uint16_t&) override {
    return DosResult::Fail(6);
  }
  DosResult Close(std::uint16_t) override { return DosResult::Ok(); }
  DosResult FindFirst(std::string_view, std::uint16_t, std::uint8_t*) override {
    return DosResult::Fail(2);
  }
  CriticalErrorHandler* CriticalHandler() override { return nullptr; }
  CriticalErrorHandler* SetCriticalHandler(CriticalErrorHandler*) override { return nullptr; }
};

bool Refused(unsigned char c) {
  return c < 0x20 || c == '*' || c == '?' || c == '"' || c == '+' || c == ',' || c == ';' ||
         c == '<' || c == '=' || c == '>' || c == '[' || c == ']' || c == '|';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  NameDisk disk;
  const std::string typed(reinterpret_cast<const char*>(data), size);
  const auto first = PrepareFileName(typed, disk);
  bool refusedByte = false;
  for (char c : typed) refusedByte = refusedByte || Refused(static_cast<unsigned char>(c));
  const auto* name = std::get_if<PreparedName>(&first);
  if (name == nullptr) return 0;
  if (refusedByte) std::abort(); // a refused character was accepted
  const std::string& disk1 = name->diskName;
  for (std::size_t i = 0; i < disk1.size(); ++i) {
    const auto c = static_cast<unsigned char>(disk1[i]);
    if (Refused(c) || (c >= 'a' && c <= 'z')) std::abort();
    if (c == ':' && i != 1) std::abort();
  }
  if (name->fullPath.size() > 129) std::abort();
  // The disk is handed the same name with its letters as typed.
  if (FoldLetters(name->spelling) != disk1) std::abort();
  // Folding is done once and for all: the prepared name prepares to itself.
  const auto second = PrepareFileName(disk1, disk);
  const auto* again = std::get_if<PreparedName>(&second);
  if (again == nullptr || again->diskName != disk1) std::abort();
  return 0;
}

#include "console/messages.h"

#include <cstring>

namespace vant {

namespace {

// Entries: a 16-bit number (low byte first), then the text and its terminating zero; the
// number FFFFh ends the table. Each number stands in a literal of its own so that no hex
// escape runs into the text after it.
constexpr char kTable[] =
    "\x05\x10"
    "Illegal function call\0"
    "\x07\x10"
    "Out of memory\0"
    "\x0D\x10"
    "Type mismatch\0"
    "\x0E\x10"
    "Out of string space\0"
    "\x34\x10"
    "Bad file name or number\0"
    "\x35\x10"
    "File not found\0"
    "\x37\x10"
    "File already open\0"
    "\x39\x10"
    "Device I/O error\0"
    "\x3E\x10"
    "Input past end of file\0"
    "\x40\x10"
    "Bad file name\0"
    "\x44\x10"
    "Device unavailable\0"
    "\x46\x10"
    "Permission denied\0"
    "\x47\x10"
    "Disk not ready\0"
    "\x48\x10"
    "Disk-media error\0"
    "\x4B\x10"
    "Path/File access error\0"
    "\x4C\x10"
    "Path not found\0"
    "\xFF\x10"
    "Unprintable error\0"
    "\x00\x80"
    "Redo from start\0"
    "\x07\x80"
    "Hit any key to return to system\0"
    "\x08\x80"
    " in \0"
    "\x0B\x80"
    "module \0"
    "\x0C\x80"
    " at address \0"
    "\x0D\x80"
    "*Break*\0"
    "\x00\x98"
    "Requires DOS 2.10 or later\0"
    "\x02\x98"
    "Out of memory\0"
    "\xFF\xFF";

const char* Find(std::uint16_t number) {
  const char* p = kTable;
  while (true) {
    const auto lo = static_cast<unsigned char>(p[0]);
    const auto hi = static_cast<unsigned char>(p[1]);
    const auto n = static_cast<std::uint16_t>(lo | (hi << 8));
    if (n == 0xFFFF) return nullptr;
    if (n == number) return p + 2;
    p += 2 + std::strlen(p + 2) + 1;
  }
}

} // namespace

bool MessagesForTest::Has(std::uint16_t number) {
  return number != 0xFFFF && Find(number) != nullptr;
}

std::string_view MessageText(std::uint16_t number) {
  const char* text = number == 0xFFFF ? nullptr : Find(number);
  if (text == nullptr) text = Find(msg::kUnprintable);
  return text;
}

} // namespace vant

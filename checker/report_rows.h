// The rows that the check writes through the screen's operations: the rules, the status text of a
// good line and the entries of the problem list.
#pragma once

#include <cstdint>

#include "console/screen.h"
#include "console/strings.h"

namespace vant {

inline constexpr int kListTop = 6; // the problem list's window is rows 6 to 23
inline constexpr int kListBottom = 23;

// A rule of 78 dashes from column 2 of the row.
void WriteRule(Screen& screen, StringSpace& strings, int row, bool endLine,
               const Site& site = Site::current());

// The name as every text shows it. It cannot change during the check, so it is made once; each
// use still needs as much free string space as making it afresh would, and fails the same way
// without it.
class ShownName {
 public:
  ShownName(StringSpace& strings, const Str& name)
      : strings_(strings),
        upper_(UpperCase(strings, name.View())),
        plain_(Screen::IsPlain(upper_.View())) {}
  // Fails as making the name afresh would when the string space cannot hold it.
  void CheckRoom(const Site& site = Site::current()) const {
    if (strings_.Free() < upper_.Size()) Raise(err::kOutOfStringSpace, site);
  }
  void Write(Screen& screen, const Site& site = Site::current()) const {
    CheckRoom(site);
    if (plain_) {
      screen.WritePlain(upper_.View(), false, site);
    } else {
      screen.WriteText(upper_.View(), false, site);
    }
  }

 private:
  StringSpace& strings_;
  Str upper_;
  bool plain_; // no CR, LF or NUL in the name
};

// "  Line Number: ## of NAME checks out OK!" in the status window, row 5.
void WriteStatus(Screen& screen, const ShownName& name, std::int64_t lineNumber);

// One entry of the problem list, with the numbers it shows.
struct ProblemEntry {
  std::int16_t surplus = 0;    // CommaCount - 2
  std::int64_t lineNumber = 0; // the line's number
  std::int64_t problemRow = 0; // ProblemRow when the entry was made
};

// The row an entry is written on: its own, or from the 18th entry on the list's bottom row.
inline int ListRow(const ProblemEntry& e) {
  return e.problemRow < kListBottom ? static_cast<int>(e.problemRow) : kListBottom;
}

// The entry in the list's window, on its row.
void WriteProblem(Screen& screen, const ProblemEntry& e);

} // namespace vant

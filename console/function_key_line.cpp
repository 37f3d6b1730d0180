/*
 * Drawing and checking build the same row through one helper, so the check compares with exactly
 * what was drawn.
 */
#include "console/function_key_line.h"

#include <algorithm>
#include <array>

namespace vant {

namespace {

using Row = std::array<Cell, Screen::kCols>;

Row Labels() {
  Row row;
  row.fill(Cell{' ', Screen::kAttr});
  for (int k = 1; k <= 10; ++k) {
    // Key 10 gives 72, so its two digits take the cells with indexes 72 and 73.
    const auto col = 8 * static_cast<std::size_t>(k - 1);
    if (k < 10) {
      row[col].ch = static_cast<std::uint8_t>('0' + k);
    } else {
      row[col].ch = '1';
      row[col + 1].ch = '0';
    }
  }
  return row;
}

} // namespace

void DrawFunctionKeyLine(Screen& screen) {
  const Row labels = Labels();
  std::copy(labels.begin(), labels.end(), &screen.Page().At(Screen::kRows, 1));
}

bool ShowsFunctionKeyLine(const TextPage& page) {
  const Row labels = Labels();
  return std::equal(labels.begin(), labels.end(), &page.At(Screen::kRows, 1));
}

} // namespace vant

// The screens of the example report (the check of kFive), row by row, and what a terminal of
// a given size shows of them.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace vant::e2e {

// A catalogue of five lines: three of them with the wrong number of commas.
inline constexpr char kFive[] = "P,Q,R\r\nS,T,U,V\r\nW,X,Y\r\n\r\nK,L\r\n";

inline std::string Dashes() {
  return " " + std::string(78, '-');
}

// The 25 rows of the grid at the name prompt, and at the end prompt of the check of kFive.
inline std::vector<std::string> PromptGrid() {
  std::vector<std::string> rows(25);
  rows[1] = std::string(29, ' ') + "*** VANTORELLIS V1.0 ***";
  rows[3] = "  A utility for checking your DIR.CAT file before attempting to use BRAXEL 5.0";
  rows[4] = "                  (In other words, a utility for a utility!!!)";
  rows[6] = std::string(18, ' ') + "Name of DIR.CAT to Check:";
  return rows;
}

inline std::vector<std::string> EndPromptGrid() {
  std::vector<std::string> rows(25);
  rows[1] = std::string(24, ' ') + "BRAXEL (v5.0) DIR.CAT CHECKER!";
  rows[3] = Dashes();
  rows[4] = "  Line Number:  3 of DIR.CAT checks out OK!";
  rows[5] = Dashes();
  rows[6] = "      Remove the  1 Extra Comma(s) in Line:  2 to fix problem - # 1 !";
  rows[7] = "      Remove the -2 Extra Comma(s) in Line:  4 to fix problem - # 2 !";
  rows[8] = "      Remove the -1 Extra Comma(s) in Line:  5 to fix problem - # 3 !";
  rows[21] = Dashes();
  rows[22] = "  Fix the -2 problem(s) with DIR.CAT before using TARNSET";
  rows[23] = Dashes();
  rows[24] = "        ---> Press Any Key to End OR Print Screen to Print Error List <---";
  return rows;
}

// What a terminal of rows x cols shows of grid with top, left in its top left corner, its rows
// joined by newlines, trailing blanks removed.
inline std::string Shown(const std::vector<std::string>& grid, int top, int left, int rows,
                         int cols) {
  std::string out;
  for (int r = top; r < top + rows; ++r) {
    std::string row = grid[static_cast<std::size_t>(r - 1)];
    const auto from = static_cast<std::size_t>(left - 1);
    row = row.size() > from ? row.substr(from, static_cast<std::size_t>(cols)) : "";
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out += row;
    if (r != top + rows - 1) out.push_back('\n');
  }
  return out;
}

// The first grid row (or column) in view on a terminal with `size` of them, when the cell that
// counts stands at `at` of a grid with `total`: 1 while it is in view, else the last in view.
inline int FirstInView(int at, int size, int total) {
  const int shown = std::min(size, total);
  return at <= shown ? 1 : at - shown + 1;
}

// The whole terminal of rows x cols showing grid, the cell that counts at row, col in view:
// the rows `above` (the user's own, that the terminal brought back) on top, then the grid's part
// in view, then blank rows.
inline std::string GridTerminal(const std::vector<std::string>& grid, int row, int col, int rows,
                                int cols, const std::vector<std::string>& above = {}) {
  std::string out;
  for (const std::string& line : above)
    out += line.substr(0, static_cast<std::size_t>(cols)) + "\n";
  out += Shown(grid, FirstInView(row, rows, 25), FirstInView(col, cols, 80), std::min(rows, 25),
               std::min(cols, 80));
  for (int r = std::min(rows, 25) + static_cast<int>(above.size()); r < rows; ++r) {
    out.push_back('\n');
  }
  return out;
}

// The whole terminal of rows x cols at the end prompt: the grid's part in view (the cell
// written last, at the end of row 25's "<---", in view), and blank rows below it.
inline std::string EndPromptTerminal(int rows, int cols) {
  return GridTerminal(EndPromptGrid(), 25, 74, rows, cols);
}

} // namespace vant::e2e

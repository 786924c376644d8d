#pragma once
// Helpers for reading a terminal snapshot in tests.
#include <string>

#include "term/screen.hpp"

namespace term::testing {

inline std::string row_text(const Screen& s, int r) {
  std::string line;
  for (int c = 0; c < s.cols; ++c) {
    const Cell& cell = s.at(r, c);
    if (cell.wide_cont) continue;
    line += cell.blank() ? std::string(" ") : std::string(cell.str());
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Every row, trailing blank rows dropped, '\n' after each.
inline std::string screen_text(const Screen& s) {
  std::string out;
  int last = s.rows - 1;
  while (last >= 0 && row_text(s, last).empty()) --last;
  for (int r = 0; r <= last; ++r) out += row_text(s, r) + "\n";
  return out;
}

}  // namespace term::testing

#pragma once
// Helpers for feeding an emulator and reading its snapshot in tests.
#include <string>
#include <string_view>

#include "term/emulator.hpp"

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

inline std::string screen_text_of(Emulator& e) { return screen_text(e.screen()); }

// Feeds `bytes` cut at every position, so every sequence is once split.
template <class Check>
void for_every_split(std::string_view bytes, Check check) {
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    Emulator e(5, 20);
    e.feed(bytes.substr(0, cut));
    e.feed(bytes.substr(cut));
    check(e, cut);
  }
}

}  // namespace term::testing

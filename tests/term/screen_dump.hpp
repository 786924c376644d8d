#pragma once
// A screen as text that two emulators can be compared by, cell for cell:
// the cursor, each row's text, then the look of every run of cells that is
// not plain (attributes, colours). Blank cells show only what can be seen
// of them (background, inverse, underline, strike).
#include <fmt/format.h>

#include <string>

#include "screen_text.hpp"
#include "term/screen.hpp"

namespace term::testing {

inline std::string color_name(const Color& c) {
  switch (c.kind) {
    case Color::Kind::Default: return "d";
    case Color::Kind::Indexed: return fmt::format("{}", c.index);
    case Color::Kind::Rgb: return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
  }
  return "?";
}

// `blank_keeps`: the attributes a blank cell is compared by.
inline std::string look(const Cell& cell, std::uint8_t blank_keeps = kInverse | kUnderline | kStrike) {
  std::uint8_t attrs = cell.attrs;
  Color fg = cell.fg;
  if (cell.blank() || cell.wide_cont) {
    attrs &= blank_keeps;
    if (!(attrs & kInverse)) fg = {};
  }
  if (attrs == 0 && fg.is_default() && cell.bg.is_default()) return {};
  std::string a;
  const char* names = "BDIUVS";
  for (int i = 0; i < 6; ++i) a += (attrs & (1 << i)) ? names[i] : '-';
  return fmt::format("{} {} {}", a, color_name(fg), color_name(cell.bg));
}

inline std::string dump(const Screen& s, std::uint8_t blank_keeps = kInverse | kUnderline | kStrike) {
  std::string out = fmt::format("cursor {} {}\n", s.cursor.row, s.cursor.col);
  out += "text\n" + screen_text(s) + "look\n";
  for (int r = 0; r < s.rows; ++r) {
    int c = 0;
    while (c < s.cols) {
      // The second half of a wide character is drawn with its first.
      auto at = [&](int col) { return s.at(r, col > 0 && s.at(r, col).wide_cont ? col - 1 : col); };
      const std::string l = look(at(c), blank_keeps);
      int end = c + 1;
      while (end < s.cols && look(at(end), blank_keeps) == l) ++end;
      if (!l.empty()) out += fmt::format("{} {} {} {}\n", r, c, end - c, l);
      c = end;
    }
  }
  return out;
}

}  // namespace term::testing

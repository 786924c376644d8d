/*
 * Turns a screen snapshot into escape sequences that redraw it in another emulator. replay_bytes
 * first resets and clears the target, then walks the cells row by row, calling sgr_bytes only when
 * the pen changes. Default blanks are jumped over, since the clear already left them. Cursor, pen
 * and modes come last because drawing moves the cursor and changes the pen.
 */
#include "term/replay.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace term {
namespace {

constexpr long kMaxSgrParams = 16;

// The leading ';' lets the result follow earlier parameters: index 5 with base 38 gives ";38;5;5".
// Default adds nothing, as the opening 0 already reset both colours.
void append_color(std::string& out, const Color& c, int base) {
  switch (c.kind) {
    case Color::Kind::Default:
      return;
    case Color::Kind::Indexed:
      out += fmt::format(";{};5;{}", base, c.index);
      return;
    case Color::Kind::Rgb:
      out += fmt::format(";{};2;{};{};{}", base, c.r, c.g, c.b);
      return;
  }
}

// A blank with a background or an attribute such as inverse is visible, so it must be drawn as a
// space.
bool default_blank(const Cell& c) {
  return c.blank() && !c.wide_cont && c.attrs == 0 && c.fg.is_default() && c.bg.is_default();
}

}  // namespace

std::string sgr_bytes(const Pen& pen) {
  std::string out = "\x1b[0";
  if (pen.attrs & kBold) out += ";1";
  if (pen.attrs & kDim) out += ";2";
  if (pen.attrs & kItalic) out += ";3";
  if (pen.attrs & kUnderline) out += ";4";
  if (pen.attrs & kInverse) out += ";7";
  if (pen.attrs & kStrike) out += ";9";
  append_color(out, pen.fg, 38);
  // Every attribute with two RGB colours is 17 parameters; an emulator need
  // take no more than 16 in one sequence, so the background then gets its own.
  std::string bg;
  append_color(bg, pen.bg, 48);
  const auto params = [](const std::string& s) { return std::count(s.begin(), s.end(), ';'); };
  // Semicolons leave out the opening 0: six attributes and two RGB colours count 6 + 5 + 5 = 16,
  // meaning 17 parameters. The second sequence has no 0, so it keeps what the first set.
  if (!bg.empty() && params(out) + params(bg) >= kMaxSgrParams) out += "m\x1b[" + bg.substr(1);
  else out += bg;
  out += 'm';
  return out;
}

std::string mode_bytes(const Modes& modes) {
  std::string out;
  out += modes.app_cursor ? "\x1b[?1h" : "\x1b[?1l";
  out += modes.bracketed_paste ? "\x1b[?2004h" : "\x1b[?2004l";
  out += modes.cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
  return out;
}

std::string replay_bytes(const Screen& live, const Pen& pen) {
  std::string out;
  out.reserve(std::size_t(live.rows) * live.cols + 64);
  // Switching screens first: entering the alternate screen clears it.
  out += live.modes.alt_screen ? "\x1b[?1049h" : "\x1b[?1049l";
  // Reset comes before the erase, which may fill with the current background; it also makes the
  // target match the default `current`.
  out += "\x1b[0m\x1b[H\x1b[2J";
  Pen current;
  for (int r = 0; r < live.rows; ++r) {
    out += fmt::format("\x1b[{};1H", r + 1);
    int skip = 0;
    for (int c = 0; c < live.cols; ++c) {
      const Cell& cell = live.at(r, c);
      if (cell.wide_cont) continue;  // drawn by its first half
      if (default_blank(cell)) {
        ++skip;
        continue;
      }
      // Three blanks before a letter become one move, ESC[3C. Blanks ending a row are never
      // written, and the next row is addressed absolutely.
      if (skip > 0) {
        out += fmt::format("\x1b[{}C", skip);
        skip = 0;
      }
      Pen want{cell.attrs, cell.fg, cell.bg};
      if (want != current) {
        out += sgr_bytes(want);
        current = want;
      }
      if (cell.blank()) out += ' ';
      else out += cell.str();
    }
  }
  out += fmt::format("\x1b[{};{}H", live.cursor.row + 1, live.cursor.col + 1);
  out += sgr_bytes(pen);
  out += mode_bytes(live.modes);
  return out;
}

}  // namespace term

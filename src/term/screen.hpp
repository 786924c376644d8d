#pragma once
// A plain copy of what a terminal shows: cells, cursor and input modes. The
// renderer and the sharing code read this and never the emulator itself.
#include <cstdint>
#include <string_view>
#include <vector>

namespace term {

struct Color {
  enum class Kind : std::uint8_t { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  std::uint8_t index = 0;  // for Indexed: 0..255
  std::uint8_t r = 0, g = 0, b = 0;  // for Rgb

  static constexpr Color indexed(std::uint8_t i) { return {Kind::Indexed, i, 0, 0, 0}; }
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {Kind::Rgb, 0, r, g, b}; }
  bool is_default() const { return kind == Kind::Default; }
  friend bool operator==(const Color&, const Color&) = default;
};

// Cell attributes as bits.
enum Attr : std::uint8_t {
  kBold = 1 << 0,
  kDim = 1 << 1,
  kItalic = 1 << 2,
  kUnderline = 1 << 3,
  kInverse = 1 << 4,
  kStrike = 1 << 5,
};

struct Cell {
  static constexpr std::size_t kMaxText = 22;
  char text[kMaxText] = {};  // UTF-8; empty for a blank cell (a space counts as blank)
  std::uint8_t len = 0;
  std::uint8_t attrs = 0;    // Attr bits
  bool wide = false;         // first half of a double-width character
  bool wide_cont = false;    // second half of a double-width character: draw nothing
  Color fg, bg;

  std::string_view str() const { return {text, len}; }
  bool blank() const { return len == 0; }
  friend bool operator==(const Cell& a, const Cell& b) {
    return a.str() == b.str() && a.attrs == b.attrs && a.wide == b.wide &&
           a.wide_cont == b.wide_cont && a.fg == b.fg && a.bg == b.bg;
  }
};

// Input modes a program sets; the key encoding and the renderer read them.
struct Modes {
  bool app_cursor = false;       // DECCKM: arrows send ESC O x
  bool bracketed_paste = false;  // pastes are wrapped in ESC [200~ .. ESC [201~
  bool alt_screen = false;       // the alternate screen is shown
  bool cursor_visible = true;    // DECTCEM
  friend bool operator==(const Modes&, const Modes&) = default;
};

struct Cursor {
  std::uint16_t row = 0, col = 0;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

struct Screen {
  std::uint16_t rows = 0, cols = 0;
  std::vector<Cell> cells;         // rows * cols, row-major: the rows of the current view
  Cursor cursor;                   // on the live screen
  Modes modes;
  std::uint32_t scroll_offset = 0;  // lines the view is scrolled back (0: the live screen)
  std::uint32_t scrollback = 0;     // lines of history held by the current screen
  std::uint64_t generation = 0;     // changes whenever anything above changes

  const Cell& at(int row, int col) const { return cells[std::size_t(row) * cols + std::size_t(col)]; }
};

}  // namespace term

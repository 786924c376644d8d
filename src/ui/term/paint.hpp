#pragma once
// The body of a terminal or agent card: the terminal's screen drawn as a
// terminal window would (coloured monospace text in runs of equal look, bold,
// dim, italic, underline, inverse), the cursor, the user's selection, and a
// notice while the view is scrolled into history. Below a readable zoom each
// line becomes a faint bar. Also the inverse mapping, point to cell, that the
// selection gesture uses.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "appearance/palette.hpp"
#include "term/screen.hpp"
#include "ui/term/keys.hpp"

namespace ui::terminal {

// Geometry of the screen on a card, in screen points.
inline constexpr float kHeader = 36.0f;      // the card's header, world units
inline constexpr float kBodyInset = 6.0f;    // the body inside the card's edge
inline constexpr float kGridLeft = 14.0f;    // the grid inside the body
inline constexpr float kGridTop = 10.0f;     // the grid below the header
inline constexpr float kLineHeight = 17.55f;
inline constexpr float kFontSize = 13.0f;

// 13 × zoom rounded to half a point, kept within 0.5 .. 64.
float font_size(float zoom);
// The grid's pitch at `zoom`: the cell width the card's columns were sized
// with, so the columns fill the card whatever the font.
float cell_width(float zoom);
// The size to draw the monospace font at so that the advance of "M" equals
// the pitch. The toolkit sizes a font by its line height, not its em, so the
// nominal size draws a font's glyphs smaller than a terminal's at that size.
float glyph_size(float zoom);

// A selection: two cells in any order.
struct Selection {
  CellPos anchor, head;
};

// The colours the screen is drawn with, taken from the palette once per frame.
struct Colors {
  ImU32 background = 0, foreground = 0, accent = 0;
  appearance::Rgb foreground_rgb, background_rgb;
  std::array<appearance::Rgb, 16> ansi{};
};
Colors colors_from(const appearance::Palette& p);

// A cell colour on screen: default foreground is the palette's foreground,
// default background is none (the body shows through), 0-15 the palette's
// terminal colours, 16-255 the fixed cube and grey ramp, RGB as given.
std::optional<appearance::Rgb> cell_rgb(const ::term::Color& c, bool foreground, const Colors& colors);

// Where the card is and how it is shown. `card_min`/`card_max` are the card's
// screen rectangle; the body starts at the header's bottom edge.
struct Placement {
  ImVec2 card_min, card_max;
  float zoom = 1;
  bool focused = false;
  const Selection* selection = nullptr;
};

// Paints the body (its fill always; the screen when `screen` is given).
void paint_screen(ImDrawList* dl, const Placement& at, const ::term::Screen* screen, const Colors& colors);

// The button at the foot of the body of an own card whose program is not
// running (never started here, stopped, exited or failed to start): a press
// starts it. None when the zoom or the body is too small for it.
struct StartButton {
  ImVec2 min, max;
  bool contains(ImVec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};
std::optional<StartButton> start_button(ImVec2 card_min, ImVec2 card_max, float zoom, std::string_view label);
void paint_start_button(ImDrawList* dl, const StartButton& b, std::string_view label, float zoom, const Colors& colors);

// The cell under `p` for a screen of rows × cols on a card whose body's
// top-left corner is `origin` (card's top-left plus (6, 36) × zoom). The
// column may be one past the last (a selection can end after the last
// character); the row stays within the screen.
CellPos cell_at(std::uint16_t rows, std::uint16_t cols, ImVec2 origin, float zoom, ImVec2 p);
// The same with the cell width given (GUI-free).
CellPos cell_at_width(std::uint16_t rows, std::uint16_t cols, ImVec2 origin, float zoom, float cell_w, ImVec2 p);

}  // namespace ui::terminal

#pragma once
// The palette every painting function reads by tone name: the theme's
// colours plus thirteen tones mixed from its background, surface and text.
#include <array>

#include "appearance/theme.hpp"

namespace appearance {

struct Palette {
  bool dark = true;
  Rgb background;        // 0  canvas
  Rgb background_lift;   // 1  background lifted towards the surface
  Rgb surface;           // 2  windows and panels
  Rgb surface_low;       // 3  cards and boxes just below the surface
  Rgb surface_low_tint;  // 4  surface_low tinted towards the text
  Rgb fill;              // 5  resting fill of widgets and fields
  Rgb fill_hover;        // 6  hover highlight (closer to the surface than fill)
  Rgb fill_strong;       // 7  hovered or open buttons
  Rgb line;              // 8  separators and borders
  Rgb grid;              // 9  the canvas dot grid
  Rgb foreground;        // 10 text and icons
  Rgb text_quiet;        // 11 secondary text
  Rgb text_faint;        // 12 faint text and hints
  Rgb accent;
  Rgb green;
  Rgb red;
  Rgb amber;
  std::array<Rgb, 6> swatches{};
  std::array<Rgb, 16> ansi{};

  friend constexpr bool operator==(const Palette&, const Palette&) = default;
};
static_assert(sizeof(Palette) == 118, "the palette is a small flat value");

// Pure and total; no allocation.
Palette derive(const ThemeColors& theme);

// derive(DEFAULT_DARK), written out: the active palette before any
// preference has been read is a constant image, not computed at start-up.
inline constexpr Palette DEFAULT_DARK_PALETTE = {
    true,
    Rgb::hex(0x171413), Rgb::hex(0x1c1918), Rgb::hex(0x23201e), Rgb::hex(0x211e1c), Rgb::hex(0x252220),
    Rgb::hex(0x2c2927), Rgb::hex(0x282523), Rgb::hex(0x373432), Rgb::hex(0x2e2b29), Rgb::hex(0x2c2928),
    Rgb::hex(0xece9e6), Rgb::hex(0xa6a3a0), Rgb::hex(0x706d6b),
    DEFAULT_DARK.accent, DEFAULT_DARK.green, DEFAULT_DARK.red, DEFAULT_DARK.amber,
    DEFAULT_DARK.swatches, DEFAULT_DARK.ansi,
};

}  // namespace appearance

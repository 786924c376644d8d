/*
 * Builds the whole palette from a theme: base colours are copied, the tints scale with the
 * contrast, and the raised backgrounds and quieter texts use fixed shares.
 */
#include "appearance/palette.hpp"

#include <algorithm>

namespace appearance {

namespace {
// With 0.0f as its first argument std::max returns 0 for NaN, so a NaN contrast gives no tint.
float clamp01(float x) { return std::min(std::max(0.0f, x), 1.0f); }
}  // namespace

Palette derive(const ThemeColors& t) {
  const float c = t.contrast;
  Palette p;
  p.dark = t.dark;
  p.background = t.background;
  p.surface = t.surface;
  p.foreground = t.foreground;
  // DEFAULT_DARK_PALETTE holds these results written out, so a changed factor must be followed
  // there. Its lifted red, for instance, is 23 + 12 * 5 / 12 = 28, or 0x1c.
  p.background_lift = mix(t.background, t.surface, 5.0f / 12.0f);
  p.surface_low = mix(t.background, t.surface, 5.0f / 6.0f);
  // From the already rounded surface_low.
  p.surface_low_tint = mix(p.surface_low, t.foreground, clamp01(c * 0.02f));
  p.fill = mix(t.surface, t.foreground, clamp01(c * 0.045f));
  p.fill_hover = mix(t.surface, t.foreground, clamp01(c * 0.025f));
  p.fill_strong = mix(t.surface, t.foreground, clamp01(c * 0.1f));
  p.line = mix(t.surface, t.foreground, clamp01(c * 0.054f));
  p.grid = mix(t.background, t.foreground, clamp01(c * 0.099f));
  p.text_quiet = mix(t.foreground, t.background, 0.33f);
  p.text_faint = mix(t.foreground, t.background, 0.582f);
  p.accent = t.accent;
  p.green = t.green;
  p.red = t.red;
  p.amber = t.amber;
  p.swatches = t.swatches;
  p.ansi = t.ansi;
  return p;
}

}  // namespace appearance

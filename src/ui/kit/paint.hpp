#pragma once
// Small painting helpers shared by the shell's widgets: the active palette's
// tones as toolkit colours, the named font families, icons and soft shadows.
// Everything reads the active palette at each call, so a theme change shows on
// the next frame.
#include <imgui.h>

#include <cstdint>

namespace ui::paint {

struct Tones {
  bool dark = true;
  ImU32 background, background_lift, surface, surface_low, fill, fill_hover, fill_strong, line, grid,
      foreground, text_quiet, text_faint, accent, green, red, amber;
};

// The active palette's tones, opaque.
Tones tones();

// Whether the window clears to the palette's background before each frame is
// rendered (the shell's does): the canvas then leaves its own background out
// instead of filling the same colour over most of the window again.
void set_cleared_to_background(bool cleared);
bool cleared_to_background();

// A colour at opacity a: every channel of the premultiplied colour times a,
// rounded; in the toolkit's straight-alpha form only alpha changes.
ImU32 fade(ImU32 c, float a);
// Every channel, alpha included, multiplied by k and rounded (premultiplied).
ImU32 scale(ImU32 c, float k);

// Display: the face for large titles (drawn from 24 points up).
enum class Family : std::uint8_t { Proportional, Monospace, Medium, Semibold, Display };
// The installed face of the family baked nearest the size (painting passes
// the exact size on to the draw list).
ImFont* font(Family f, float size);

// Text laid out on one line (no wrapping) at a size in points.
ImVec2 text_size(Family f, float size, const char* begin, const char* end = nullptr);

// Paints icon number `icon` of the shared set (ui::icons::Icon) centred in
// the rectangle at the size, tinted.
void icon(ImDrawList* dl, ImVec2 min, ImVec2 max, std::uint8_t icon, ImU32 tint, float size);

// A soft drop shadow under a rounded rectangle: offset, blur width, colour.
// `covered`: an opaque body with the same corners is drawn over [min, max]
// right after, so the part of the shadow it hides is not filled at all (under
// a software renderer a frame costs what its pixels cost to fill).
void shadow(ImDrawList* dl, ImVec2 min, ImVec2 max, float radius, ImVec2 offset, float blur, ImU32 color,
            bool covered = true);

}  // namespace ui::paint

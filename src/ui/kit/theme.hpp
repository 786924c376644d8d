#pragma once
// The active palette of the GUI thread and its mapping onto Dear ImGui's
// style. Colours in the palette are opaque; colours with an opacity are
// premultiplied as the rest of the interface reasons about them, and turn into
// ImGui's straight-alpha ImU32 in exactly one place, `to_imgui`.
#include <cstdint>

#include <imgui.h>

#include "appearance/palette.hpp"

namespace ui::theme {

namespace tok {
// The GUI thread's active palette. Starts as the Default dark palette; only
// the frame's theme step replaces it, always with a freshly derived palette.
extern thread_local appearance::Palette PALETTE;
}  // namespace tok

// A colour with premultiplied alpha.
struct Premul {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;

  static constexpr Premul opaque(appearance::Rgb c) { return Premul{c.r, c.g, c.b, 255}; }
  // The colour at opacity t: all four premultiplied channels multiplied by t
  // and rounded.
  Premul gamma_multiply(float t) const;
  friend constexpr bool operator==(const Premul&, const Premul&) = default;
};

// The one conversion into the renderer's straight alpha.
ImU32 to_imgui(Premul c);
ImVec4 to_imgui_vec4(Premul c);

// Shorthands for painting code: an opaque palette colour, or one at an opacity.
ImU32 col(appearance::Rgb c);
ImU32 col(appearance::Rgb c, float opacity);

// Parts of the look that ImGui 1.86's style has no place for; the widget kit
// and the windows paint them with these values.
struct Shadow {
  ImVec2 offset;
  float blur = 0;
  float spread = 0;
  ImU32 color = 0;
};
// Windows and popups: offset (0, 12), blur 36, black at alpha 120 on a dark
// palette and 30 on a light one.
Shadow window_shadow(const appearance::Palette& p);
// The text cursor: width 2 in the accent.
inline constexpr float TEXT_CURSOR_WIDTH = 2.0f;
// The smallest interactive widget.
inline constexpr float INTERACT_WIDTH = 40.0f;
inline constexpr float INTERACT_HEIGHT = 30.0f;
// Hover time before a tooltip shows, in seconds.
inline constexpr float TOOLTIP_DELAY = 0.3f;

// Writes the palette into an ImGui style: stock dark or light colours first,
// then the palette-driven colours, radii and spacing. Pure; needs no context.
void style_from_palette(const appearance::Palette& p, ImGuiStyle& style);

// Restyles the current ImGui context from tok::PALETTE. The sizes are in
// points; `scale` is the display's pixels per point when the renderer works
// in pixels (1 under a logical-point backend). GUI thread only.
void apply_theme(float scale = 1.0f);

}  // namespace ui::theme

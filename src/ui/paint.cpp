/*
 * Supplies theme colours, fonts, icons and shadows for drawing on an ImGui draw list. Colours are
 * packed with straight alpha, so fading a colour and building a shadow's layers both replace the
 * alpha byte and keep the colour channels. Text is measured with the font that the lookup here
 * returns, so drawing with that same lookup and size keeps text inside its measured box.
 */
#include "ui/paint.hpp"

#include <algorithm>
#include <cmath>

#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/theme.hpp"

namespace ui::paint {

namespace {
// Halves round up. The clamp comes before the cast because converting a float outside the byte's
// range is undefined.
std::uint8_t round_byte(float v) { return std::uint8_t(std::clamp(std::floor(v + 0.5f), 0.0f, 255.0f)); }
}  // namespace

Tones tones() {
  const appearance::Palette& p = theme::tok::PALETTE;
  using theme::col;
  Tones t;
  t.dark = p.dark;
  t.background = col(p.background);
  t.background_lift = col(p.background_lift);
  t.surface = col(p.surface);
  t.surface_low = col(p.surface_low);
  t.fill = col(p.fill);
  t.fill_hover = col(p.fill_hover);
  t.fill_strong = col(p.fill_strong);
  t.line = col(p.line);
  t.grid = col(p.grid);
  t.foreground = col(p.foreground);
  t.text_quiet = col(p.text_quiet);
  t.text_faint = col(p.text_faint);
  t.accent = col(p.accent);
  t.green = col(p.green);
  t.red = col(p.red);
  t.amber = col(p.amber);
  return t;
}

ImU32 fade(ImU32 c, float a) {
  // A NaN or infinite factor leaves the colour as it is; other factors are held to 0..1, so fading
  // can't raise the alpha. Alpha 200 at 0.5 becomes 100.
  if (!std::isfinite(a)) return c;
  a = std::clamp(a, 0.0f, 1.0f);
  float alpha = float((c >> IM_COL32_A_SHIFT) & 0xff);
  return (c & ~IM_COL32_A_MASK) | (ImU32(round_byte(alpha * a)) << IM_COL32_A_SHIFT);
}

ImU32 scale(ImU32 c, float k) {
  // Premultiplied channels all scale; in straight alpha the colour stays and
  // the alpha scales.
  return fade(c, k);
}

ImFont* font(Family f, float size) {
  theme::Family tf = theme::Family::Proportional;
  switch (f) {
    case Family::Proportional: tf = theme::Family::Proportional; break;
    case Family::Monospace: tf = theme::Family::Monospace; break;
    case Family::Medium: tf = theme::Family::Medium; break;
    case Family::Semibold: tf = theme::Family::Semibold; break;
    case Family::Display: tf = theme::Family::Display; break;
  }
  // Without a theme font the atlas's first font stands in; the result is null only when the atlas
  // is empty too.
  if (ImFont* fnt = theme::font(tf, size)) return fnt;
  ImGuiIO& io = ImGui::GetIO();
  return io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0];
}

ImVec2 text_size(Family f, float size, const char* begin, const char* end) {
  ImFont* fnt = font(f, size);
  if (!fnt) return ImVec2(0, size);
  return fnt->CalcTextSizeA(size, 1e9f, 0.0f, begin, end);
}

void icon(ImDrawList* dl, ImVec2 min, ImVec2 max, std::uint8_t icon, ImU32 tint, float size) {
  if (icon >= icons::ICON_COUNT) return;
  icons::paint_sized(dl, min, max, icons::Icon(icon), tint, size);
}

void shadow(ImDrawList* dl, ImVec2 min, ImVec2 max, float radius, ImVec2 offset, float blur, ImU32 color) {
  // A stack of widening, fainter rounded rectangles approximates a blur.
  const int steps = 8;
  float base_alpha = float((color >> IM_COL32_A_SHIFT) & 0xff) / 255.0f;
  for (int i = steps; i >= 1; --i) {
    float t = float(i) / float(steps);
    float grow = blur * 0.5f * t;
    // The layers overlap, so their alphas build up towards the middle. With blur 16 the outermost
    // grows by 8 at alpha 0 and the innermost by 1 at 0.875 × 0.25, about 0.22 of the base alpha.
    float a = base_alpha * (1.0f - t) * (2.0f / float(steps));
    ImU32 c = (color & ~IM_COL32_A_MASK) | (ImU32(round_byte(a * 255.0f)) << IM_COL32_A_SHIFT);
    dl->AddRectFilled(ImVec2(min.x + offset.x - grow, min.y + offset.y - grow),
                      ImVec2(max.x + offset.x + grow, max.y + offset.y + grow), c, radius + grow);
  }
}

}  // namespace ui::paint

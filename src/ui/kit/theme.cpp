/*
 * Turns palette colours into ImGui's colour format and fills a whole ImGuiStyle from them. An
 * opacity is first applied to the premultiplied colour, and to_imgui then divides it out again;
 * both the style table and the col shorthands take this path, so hand-painted parts match styled
 * ones. apply_theme rebuilds the current context's style from PALETTE, which must therefore be set
 * before the call.
 */
#include "ui/kit/theme.hpp"

#include <algorithm>
#include <cmath>

namespace ui::theme {

namespace tok {
// Each thread has its own copy, so replacing it on one thread leaves the others at the default
// dark palette.
thread_local appearance::Palette PALETTE = appearance::DEFAULT_DARK_PALETTE;
}  // namespace tok

namespace {

// Rounds halves up, so 127.5 becomes 128, and clamps before the cast because converting an
// out-of-range float to an integer is undefined.
std::uint8_t round_channel(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::floor(v + 0.5f), 0.0f, 255.0f));
}

ImVec4 vec(appearance::Rgb c) { return to_imgui_vec4(Premul::opaque(c)); }
ImVec4 vec(appearance::Rgb c, float opacity) { return to_imgui_vec4(Premul::opaque(c).gamma_multiply(opacity)); }

}  // namespace

Premul Premul::gamma_multiply(float t) const {
  return Premul{round_channel(r * t), round_channel(g * t), round_channel(b * t), round_channel(a * t)};
}

// Straight alpha: each colour channel divided by alpha. A fully transparent
// colour has no colour left and becomes transparent black.
ImU32 to_imgui(Premul c) {
  // Besides giving the colour a defined value, this keeps the division below from dividing by
  // zero.
  if (c.a == 0) return IM_COL32(0, 0, 0, 0);
  if (c.a == 255) return IM_COL32(c.r, c.g, c.b, 255);
  auto un = [&](std::uint8_t v) {
    // Adding half of alpha rounds the quotient to the nearest value. A channel of 200 at opacity
    // 0.5 is stored as 100 with alpha 128 and comes back as (25500 + 64) / 128 = 199, one step
    // lost to the 8-bit form. The min covers a channel larger than its alpha.
    const unsigned s = (static_cast<unsigned>(v) * 255u + c.a / 2u) / c.a;
    return static_cast<std::uint8_t>(std::min(s, 255u));
  };
  return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

ImVec4 to_imgui_vec4(Premul c) { return ImGui::ColorConvertU32ToFloat4(to_imgui(c)); }

ImU32 col(appearance::Rgb c) { return to_imgui(Premul::opaque(c)); }
ImU32 col(appearance::Rgb c, float opacity) { return to_imgui(Premul::opaque(c).gamma_multiply(opacity)); }

Shadow window_shadow(const appearance::Palette& p) {
  return Shadow{ImVec2(0.0f, 12.0f), 36.0f, 0.0f, IM_COL32(0, 0, 0, p.dark ? 120 : 30)};
}

void style_from_palette(const appearance::Palette& p, ImGuiStyle& style) {
  // Starting from a fresh style drops every earlier change, including a previous scaling. Fields
  // not set below keep ImGui's defaults.
  style = ImGuiStyle();
  if (p.dark) ImGui::StyleColorsDark(&style);
  else ImGui::StyleColorsLight(&style);

  // Radii and strokes.
  style.WindowRounding = 12.0f;
  style.ChildRounding = 12.0f;
  style.PopupRounding = 10.0f;  // menus
  style.FrameRounding = 8.0f;
  style.GrabRounding = 8.0f;
  style.TabRounding = 8.0f;
  style.ScrollbarRounding = 8.0f;
  style.WindowBorderSize = 0.0f;  // windows have no stroke
  style.ChildBorderSize = 0.0f;
  // ImGui draws no shadows, so menus keep a one-point line to stand off the
  // window behind them.
  style.PopupBorderSize = 1.0f;
  style.FrameBorderSize = 0.0f;  // interactive widgets have no border

  // Spacing.
  style.ItemSpacing = ImVec2(8.0f, 6.0f);
  style.FramePadding = ImVec2(12.0f, 6.0f);  // button padding
  style.WindowPadding = ImVec2(8.0f, 8.0f);  // menu margin
  style.ScrollbarSize = 6.0f;

  // Entries left out of this list, such as PlotLinesHovered, keep the stock dark or light colour
  // chosen above.
  ImVec4* c = style.Colors;
  const ImVec4 clear(0, 0, 0, 0);
  c[ImGuiCol_Text] = vec(p.foreground);
  c[ImGuiCol_TextDisabled] = vec(p.text_quiet);
  c[ImGuiCol_WindowBg] = vec(p.surface);
  c[ImGuiCol_ChildBg] = clear;
  c[ImGuiCol_PopupBg] = vec(p.surface);
  c[ImGuiCol_Border] = vec(p.line);
  c[ImGuiCol_BorderShadow] = clear;
  c[ImGuiCol_FrameBg] = vec(p.fill);
  c[ImGuiCol_FrameBgHovered] = vec(p.fill_hover);
  // Pressing returns a frame to its resting fill, so hovering is the state that stands out;
  // buttons below do the same.
  c[ImGuiCol_FrameBgActive] = vec(p.fill);
  c[ImGuiCol_TitleBg] = vec(p.surface);
  c[ImGuiCol_TitleBgActive] = vec(p.surface);
  c[ImGuiCol_TitleBgCollapsed] = vec(p.surface);
  c[ImGuiCol_MenuBarBg] = vec(p.surface);
  c[ImGuiCol_ScrollbarBg] = clear;  // bars float over the content
  c[ImGuiCol_ScrollbarGrab] = vec(p.fill_strong);
  c[ImGuiCol_ScrollbarGrabHovered] = vec(p.text_faint);
  c[ImGuiCol_ScrollbarGrabActive] = vec(p.text_quiet);
  c[ImGuiCol_CheckMark] = vec(p.foreground);
  c[ImGuiCol_SliderGrab] = vec(p.text_quiet);
  c[ImGuiCol_SliderGrabActive] = vec(p.foreground);
  c[ImGuiCol_Button] = vec(p.fill);
  c[ImGuiCol_ButtonHovered] = vec(p.fill_hover);
  c[ImGuiCol_ButtonActive] = vec(p.fill);
  // An opacity of 0.35 gives alpha 89 (255 * 0.35 = 89.25), so what lies under the row shows
  // through.
  c[ImGuiCol_Header] = vec(p.accent, 0.35f);  // selected rows
  c[ImGuiCol_HeaderHovered] = vec(p.fill_hover);
  c[ImGuiCol_HeaderActive] = vec(p.fill);
  c[ImGuiCol_Separator] = vec(p.line);
  c[ImGuiCol_SeparatorHovered] = vec(p.fill_strong);
  c[ImGuiCol_SeparatorActive] = vec(p.accent);
  c[ImGuiCol_ResizeGrip] = clear;
  c[ImGuiCol_ResizeGripHovered] = vec(p.fill_strong);
  c[ImGuiCol_ResizeGripActive] = vec(p.accent);
  c[ImGuiCol_Tab] = vec(p.fill);
  c[ImGuiCol_TabHovered] = vec(p.fill_hover);
  c[ImGuiCol_TabActive] = vec(p.fill_strong);
  c[ImGuiCol_TabUnfocused] = vec(p.fill);
  c[ImGuiCol_TabUnfocusedActive] = vec(p.fill_strong);
  c[ImGuiCol_PlotLines] = vec(p.accent);
  c[ImGuiCol_PlotHistogram] = vec(p.accent);
  c[ImGuiCol_TableHeaderBg] = vec(p.fill);
  c[ImGuiCol_TableBorderStrong] = vec(p.line);
  c[ImGuiCol_TableBorderLight] = vec(p.line);
  c[ImGuiCol_TableRowBg] = clear;
  c[ImGuiCol_TableRowBgAlt] = vec(p.fill, 0.5f);
  c[ImGuiCol_TextSelectedBg] = vec(p.accent, 0.35f);  // selection fill
  c[ImGuiCol_DragDropTarget] = vec(p.accent);
  c[ImGuiCol_NavHighlight] = vec(p.accent);  // selection stroke
  c[ImGuiCol_NavWindowingHighlight] = vec(p.accent);
  // The shadow colour already has straight alpha, so it is converted directly, without going
  // through Premul. Dimming behind modals thus follows the shadow: alpha 120 on a dark palette, 30
  // on a light one.
  const ImVec4 shade = ImGui::ColorConvertU32ToFloat4(window_shadow(p).color);
  c[ImGuiCol_NavWindowingDimBg] = shade;
  c[ImGuiCol_ModalWindowDimBg] = shade;
}

void apply_theme(float scale) {
  ImGuiStyle& style = ImGui::GetStyle();
  style_from_palette(tok::PALETTE, style);
  // ScaleAllSizes multiplies the sizes in place. That works on repeated calls because the line
  // above has just restored the unscaled ones; otherwise a scale of 2 would give 4 the second
  // time.
  if (scale != 1.0f) style.ScaleAllSizes(scale);
}

}  // namespace ui::theme

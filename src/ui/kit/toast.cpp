// Drawing, expiry and dismissal of the toasts.
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <string>

#include "ui/kit/fonts.hpp"
#include "ui/app.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/missing_glyphs.hpp"

namespace ui {

// Starts the clock of new toasts, drops expired ones, lays out the rest and gives each placed
// toast its own borderless window so that it can take clicks. The list must not change between
// layout and the end of the loop, because the placed entries refer to it by index.
void App::toasts_ui() {
  const base::Instant now = shell.ctx->clock().now();
  for (auto& t : toasts)
    if (!t.shown) {
      t.shown = true;
      t.born = now;
    }
  if (hold_toasts)  // held at one second old: shown in full, never expiring
    for (auto& t : toasts) t.born = now - std::chrono::seconds(1);
  // Has to follow both loops above: a toast that waited long before its first drawing would
  // otherwise be dropped on its old birth time.
  toast::expire(toasts, now);
  if (toasts.empty()) return;
  auto t = paint::tones();
  ImFont* font = paint::font(paint::Family::Medium, 12.5f);
  const float size = 12.5f;
  // Uses the same size and wrap width as the add_text call below, so the box fits the drawn text.
  // Without a font the text counts as one line of no width.
  auto measure = [&](const std::string& s) {
    ImVec2 v = font ? font->CalcTextSizeA(size, 1e9f, toast::kWrap, s.data(), s.data() + s.size()) : ImVec2(0, size);
    return toast::Size{v.x, v.y};
  };
  const auto& v = canvas.view;
  auto placed = toast::layout(toasts, v.x0, v.x1, v.y1, now, measure);
  std::optional<std::size_t> dismissed;
  for (const auto& p : placed) {
    const auto& item = toasts[p.index];
    const std::string id = "##toast" + std::to_string(p.index);
    ImGui::SetNextWindowPos(ImVec2(p.x0, p.y0));
    ImGui::SetNextWindowSize(ImVec2(p.x1 - p.x0, p.y1 - p.y0));
    // Without padding the button can fill the window exactly. Both pushes are undone after End,
    // whether or not Begin returned true.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::SetNextWindowBgAlpha(0.0f);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin(id.c_str(), nullptr, flags)) {
      // Above every overlay (the settings window's dimmed backdrop, open
      // menus): a toast raised from inside one must be seen there.
      ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
      ImDrawList* dl = ImGui::GetWindowDrawList();
      ImGui::SetCursorScreenPos(ImVec2(p.x0, p.y0));
      // The whole toast is the button; the X of an error is only drawn and has no click area of
      // its own.
      bool clicked = ImGui::InvisibleButton("##body", ImVec2(p.x1 - p.x0, p.y1 - p.y0));
      bool hovered = ImGui::IsItemHovered();
      if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (clicked && !dismissed) dismissed = p.index;
      spot("toast:" + std::to_string(p.index), p.x0, p.y0, p.x1, p.y1);
      float a = p.opacity;
      ImVec2 mn(p.x0, p.y0), mx(p.x1, p.y1);
      // The shadow reaches beyond the toast's window, whose own clip rectangle would cut it off.
      dl->PushClipRectFullScreen();
      paint::shadow(dl, mn, mx, 10.0f, ImVec2(0, 8), 24.0f, paint::fade(IM_COL32(0, 0, 0, t.dark ? 110 : 27), a),
                    a >= 1.0f);
      dl->PopClipRect();
      dl->AddRectFilled(mn, mx, paint::fade(t.fill, a), 10.0f);
      float cy = (p.y0 + p.y1) * 0.5f;
      if (item.level == toast::Level::Success) dl->AddCircleFilled(ImVec2(p.x0 + 18, cy), 4.0f, paint::fade(t.green, a), 16);
      if (item.level == toast::Level::Error) {
        // A one-pixel stroke is centred on its path, so the half-pixel inset keeps it within the
        // filled body.
        dl->AddRect(ImVec2(mn.x + 0.5f, mn.y + 0.5f), ImVec2(mx.x - 0.5f, mx.y - 0.5f),
                    paint::fade(paint::scale(t.red, 0.45f), a), 10.0f, 0, 1.0f);
        // The icon's box is 15 wide around a centre 18 from the left edge. It ends at 25.5, clear
        // of the text, which starts at the left padding of 34.
        paint::icon(dl, ImVec2(p.x0 + 18 - 7.5f, cy - 7.5f), ImVec2(p.x0 + 18 + 7.5f, cy + 7.5f),
                    std::uint8_t(icons::Icon::CircleAlert), paint::fade(t.red, a), 16.0f);
        paint::icon(dl, ImVec2(p.x1 - 18 - 10, cy - 10), ImVec2(p.x1 - 18 + 10, cy + 10), std::uint8_t(icons::Icon::X),
                    paint::fade(hovered ? t.foreground : t.text_faint, a), 13.0f);
      }
      paint::note_text(font, item.text);
      theme::add_text(dl, font, size, ImVec2(p.x0 + p.left_pad, cy - p.text_h * 0.5f), paint::fade(t.foreground, a),
                      item.text, toast::kWrap);
    }
    // ImGui requires End even when Begin returned false, so it stays outside the if.
    ImGui::End();
    ImGui::PopStyleVar(2);
  }
  // Erasing waits until here because it shifts the later indices; at most one toast goes per call.
  if (dismissed) toasts.erase(toasts.begin() + std::ptrdiff_t(*dismissed));
}

}  // namespace ui

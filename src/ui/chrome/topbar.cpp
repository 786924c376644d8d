// The top bar: the folder and page breadcrumb, the drag strip, the faces of
// the people in the session, the zoom button with its menu, and the Share
// (or Live) button that opens the share popover.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/kit/fonts.hpp"
#include "ui/app.hpp"
#include "ui/canvas/shortcut_labels.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/paint.hpp"
#include "ui/share/face.hpp"
#include "ui/kit/widgets.hpp"

namespace ui {

namespace {

constexpr ImGuiWindowFlags kPopover = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoNav;

void text_left(ImDrawList* dl, paint::Family f, float size, float x, float cy, ImU32 c, std::string_view s) {
  ImVec2 ts = paint::text_size(f, size, s.data(), s.data() + s.size());
  theme::add_text(dl, paint::font(f, size), size, ImVec2(x, cy - ts.y / 2), c, s);
}

float text_w(paint::Family f, float size, std::string_view s) {
  return paint::text_size(f, size, s.data(), s.data() + s.size()).x;
}

// A floating panel under a button, open while its flag in the toolkit's
// storage is set. Returns whether it is open this frame.
struct Popover {
  ImGuiID flag;
  bool open() const { return ImGui::GetStateStorage()->GetBool(flag, false); }
  void set(bool v) const { ImGui::GetStateStorage()->SetBool(flag, v); }
};

// Begins a popover's window hanging under `anchor` (its right edge), of a
// fixed width; the caller ends it with end_popover.
bool begin_popover(const char* id, ImVec2 anchor, float width, float padding, float rounding) {
  auto t = paint::tones();
  ImGui::SetNextWindowPos(ImVec2(anchor.x, anchor.y + 6), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, 10000));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(padding, padding));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, rounding);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, t.surface);
  ImGui::PushStyleColor(ImGuiCol_Border, t.line);
  return ImGui::Begin(id, nullptr, kPopover);
}

void end_popover() {
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
}

}  // namespace

void App::top_bar() {
  // Controls drawn in the last frame; the knock cards keep their own.
  std::erase_if(sharing.drawn(), [](const auto& e) { return !e.first.starts_with("knock-"); });
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetWindowPos(), s = ImGui::GetWindowSize();
  const float cy = p.y + s.y / 2;
  auto t = paint::tones();
  float x = p.x + 16;
  if (!prefs.show_sidebar) {
    x += 70;
    ImGui::SetCursorScreenPos(ImVec2(x, cy - 14));
    ImGui::InvisibleButton("##show-sidebar", ImVec2(28, 28));
    spot("show-sidebar", x, cy - 14, x + 28, cy + 14);
    const bool hov = ImGui::IsItemHovered();
    if (hov) {
      dl->AddRectFilled(ImVec2(x, cy - 14), ImVec2(x + 28, cy + 14), t.fill_hover, 7.0f);
      widgets::set_tooltip(keys::with_shortcut("Show sidebar", keys::Action::ToggleSidebar));
    }
    icons::paint_sized(dl, ImVec2(x, cy - 14), ImVec2(x + 28, cy + 14), icons::Icon::PanelLeft,
                       hov ? t.foreground : t.text_quiet, 16.0f);
    if (ImGui::IsItemClicked()) prefs.show_sidebar = true;
    x += 40;
    // The update chip lives in the sidebar; with the sidebar hidden it moves
    // here, or an offered update would not show anywhere.
    if (self_update.on_offer()) {
      ImGui::SetCursorScreenPos(ImVec2(x, cy - 13));
      const float w = self_update.chip(x, cy);
      if (w > 0) x += w + 20;
    }
  }
  std::string folder;
  {
    const auto name = canvas.root.filename();
    folder = name.empty() || name == ".." || name == "." ? "workspace" : name.string();
  }
  text_left(dl, paint::Family::Proportional, 13.5f, x, cy, t.text_quiet, folder);
  x += text_w(paint::Family::Proportional, 13.5f, folder);
  text_left(dl, paint::Family::Proportional, 13.5f, x + 10, cy, t.text_faint, "/");
  const std::string& page_name = current_page().name;
  text_left(dl, paint::Family::Medium, 13.5f, x + 22, cy, t.foreground, page_name);
  x = x + 22 + text_w(paint::Family::Medium, 13.5f, page_name) + 12;

  // The right-hand group, laid out from the right edge leftwards.
  float right = p.x + s.x - 12;
  const float top = p.y + 7, h = 30;
  const Popover share_pop{ImHashStr("share-popover-open")};
  const Popover zoom_pop{ImHashStr("zoom-menu-open")};
  // Share or Live.
  const bool live_now = sharing.session() != nullptr;
  const char* label = live_now ? "Live" : "Share";
  const float bw = std::max(64.0f, text_w(paint::Family::Medium, 12.5f, label) + 24.0f);
  right -= bw;
  ImGui::SetCursorScreenPos(ImVec2(right, top));
  const ImVec2 share_min(right, top), share_max(right + bw, top + h);
  bool share_clicked = live_now ? widgets::secondary(label, 64).clicked : widgets::primary(label, 64).clicked;
  sharing.drawn()["share-button"] = {share_min.x, share_min.y, share_max.x, share_max.y};
  if (live_now) dl->AddCircleFilled(ImVec2(right + 12, top + h / 2), 3.0f, t.green, 12);
  if (share_clicked) {
    accounts.refresh_team();
    share_pop.set(!share_pop.open());
    zoom_pop.set(false);
  }
  // The zoom button.
  right -= 8;
  const doc::Camera& cam = current_page().cam;
  const std::string zoom_text = std::to_string(int(std::lround(double(cam.zoom) * 100.0))) + "%";
  const float zw = std::max(44.0f, text_w(paint::Family::Proportional, 12.5f, zoom_text) + 16.0f);
  right -= zw;
  ImGui::SetCursorScreenPos(ImVec2(right, top));
  ImGui::InvisibleButton("##zoom", ImVec2(zw, h));
  const ImVec2 zoom_min(right, top), zoom_max(right + zw, top + h);
  sharing.drawn()["zoom-button"] = {zoom_min.x, zoom_min.y, zoom_max.x, zoom_max.y};
  if (ImGui::IsItemHovered()) dl->AddRectFilled(zoom_min, zoom_max, t.fill_hover, 7.0f);
  {
    const float tw = text_w(paint::Family::Proportional, 12.5f, zoom_text);
    text_left(dl, paint::Family::Proportional, 12.5f, right + (zw - tw) / 2, top + h / 2, t.text_quiet, zoom_text);
  }
  if (ImGui::IsItemClicked()) {
    zoom_pop.set(!zoom_pop.open());
    share_pop.set(false);
  }
  // Faces of the other participants, last entry leftmost-but-one... drawn
  // from the last to the first, each further left.
  std::optional<std::uint32_t> jump;
  if (sharing.session()) {
    std::vector<std::pair<std::uint32_t, std::string>> faces;
    for (const auto& [id, info] : sharing.session()->peers) faces.emplace_back(id, info.name);
    for (auto it = faces.rbegin(); it != faces.rend(); ++it) {
      right -= 8 + 22;
      ImGui::SetCursorScreenPos(ImVec2(right, top + 2));
      ImGui::PushID(int(it->first));
      ImGui::InvisibleButton("##face", ImVec2(22, 26));
      spot("face:" + it->second, right, top + 2, right + 22, top + 28);
      if (ImGui::IsItemHovered()) widgets::set_tooltip(it->second + " — jump to their view");
      if (ImGui::IsItemClicked()) jump = it->first;
      ImGui::PopID();
      share::paint_face(dl, sharing.peer_face(it->first), ImVec2(right + 11, top + h / 2), 11.0f);
    }
  }
  if (jump) sharing.jump_to_peer(*jump);
  const float left_edge = right;
  if (left_edge - 8 > x) widgets::window_drag(ImVec2(x, p.y), ImVec2(left_edge - 8, p.y + s.y), "topbar-drag");
  dl->AddLine(ImVec2(p.x, p.y + s.y - 0.5f), ImVec2(p.x + s.x, p.y + s.y - 0.5f), t.line);

  // The two popovers, as windows of their own over everything.
  const bool clicked = ImGui::IsMouseClicked(0);
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  auto inside = [&](ImVec2 a, ImVec2 b) { return mouse.x >= a.x && mouse.x < b.x && mouse.y >= a.y && mouse.y < b.y; };
  sharing.drawn().erase("popover");
  if (share_pop.open()) {
    bool keep = true;
    if (begin_popover("##share-popover", share_max, 340, 10, 12)) {
      const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
      sharing.menu();
      const bool in_pop = inside(wp, ImVec2(wp.x + ws.x, wp.y + ws.y));
      sharing.drawn()["popover"] = {wp.x, wp.y, wp.x + ws.x, wp.y + ws.y};
      // Closed only by a click outside it (the button's own click toggles).
      if (clicked && !in_pop && !inside(share_min, share_max) && !ImGui::IsAnyItemActive()) keep = false;
      if (ImGui::GetStateStorage()->GetBool(ImHashStr("share-popover-close"), false)) {
        ImGui::GetStateStorage()->SetBool(ImHashStr("share-popover-close"), false);
        keep = false;
      }
    }
    end_popover();
    if (!keep) share_pop.set(false);
  }
  if (zoom_pop.open()) {
    bool keep = true;
    if (begin_popover("##zoom-menu", zoom_max, 220, 6, 10)) {
      zoom_menu();
      // Any click closes it, inside (after the row ran) or outside.
      if (ImGui::IsMouseReleased(0) && !inside(zoom_min, zoom_max)) keep = false;
    }
    end_popover();
    if (!keep) zoom_pop.set(false);
  }
}

void App::zoom_menu() {
  auto zoom_by = [&](float f) {
    fly.reset();
    doc::Camera& cam = current_page().cam;
    const float z2 = std::min(8.0f, std::max(0.05f, cam.zoom * f));
    const float hx = canvas.view.w() * 0.5f, hy = canvas.view.h() * 0.5f;
    cam.pos.x = cam.pos.x + hx / cam.zoom - hx / z2;
    cam.pos.y = cam.pos.y + hy / cam.zoom - hy / z2;
    cam.zoom = z2;
  };
  using keys::Action, keys::shortcut_text;
  if (widgets::menu_row(std::nullopt, "Zoom in", shortcut_text(Action::ZoomIn)).clicked) zoom_by(1.25f);
  if (widgets::menu_row(std::nullopt, "Zoom out", shortcut_text(Action::ZoomOut)).clicked) zoom_by(0.8f);
  widgets::menu_divider();
  if (widgets::menu_row(std::nullopt, "Zoom to fit", shortcut_text(Action::ZoomAll)).clicked)
    cv.zoom_to(canvas_workspace(), canvas::Zoom::All, canvas_view_rect());
  if (widgets::menu_row(std::nullopt, "Zoom to selection", shortcut_text(Action::ZoomSelection)).clicked)
    cv.zoom_to(canvas_workspace(), canvas::Zoom::Selection, canvas_view_rect());
  if (widgets::menu_row(std::nullopt, "Actual size", shortcut_text(Action::ActualSize)).clicked)
    zoom_by(1.0f / current_page().cam.zoom);
  canvas_requests();
}

}  // namespace ui

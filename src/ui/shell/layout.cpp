// The workspace layout: side panels, top bar, canvas, tool dock, overview
// map, the window buttons and the settings overlay.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/app.hpp"
#include "ui/canvas/paint.hpp"
#include "ui/canvas/card_commands.hpp"
#include "ui/canvas/overview.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/widgets.hpp"

namespace ui {

namespace {

constexpr ImGuiWindowFlags kPanel = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                    ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse;
constexpr ImGuiWindowFlags kFloat = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;

constexpr float kTopBar = 44.0f;

// Begins a panel window with a flat fill, no margin and no outline. A fill
// of the colour the window is cleared to is left out: under a software
// renderer the canvas panel's fill alone cost a quarter of a frame.
bool begin_panel(const char* id, ImVec2 pos, ImVec2 size, ImU32 fill) {
  if (paint::cleared_to_background() && fill == paint::tones().background) fill = 0;
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
  // A panel that appears (the inspector, on selecting a card) must not take
  // the focus: that would end the press on the canvas that selected the card
  // and with it the drag that press began.
  bool open = ImGui::Begin(id, nullptr, kPanel | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  return open;
}

ImGuiID sidebar_width_id() { return ImHashStr("sidebar-width"); }

}  // namespace

void App::frame() {
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 win = io.DisplaySize;
  ImGuiStorage* st = ImGui::GetStateStorage();
  float left = 0, right = win.x;
  if (prefs.show_sidebar) {
    float w = std::clamp(st->GetFloat(sidebar_width_id(), 256.0f), 200.0f, 420.0f);
    left = w;
  }
  if (inspector.showing()) right = win.x - chrome::Inspector::kWidth;

  if (prefs.show_sidebar) panels.sidebar_frame();
  if (inspector.showing()) inspector_frame();

  if (begin_panel("##topbar", ImVec2(left, 0), ImVec2(std::max(right - left, 1.0f), kTopBar), paint::tones().background))
    top_bar();
  ImGui::End();

  if (begin_panel("##canvas", ImVec2(left, kTopBar), ImVec2(std::max(right - left, 1.0f), std::max(win.y - kTopBar, 1.0f)),
                  paint::tones().background))
    canvas_frame();
  ImGui::End();

  window_buttons();
  dock_frame();
  overview_map();
  accounts.question(prefs.show_sidebar, panels.sidebar_width());
}

void App::inspector_frame() {
  ImGuiIO& io = ImGui::GetIO();
  auto t = paint::tones();
  constexpr float width = chrome::Inspector::kWidth;
  if (begin_panel("##inspector", ImVec2(io.DisplaySize.x - width, 0), ImVec2(width, io.DisplaySize.y),
                  t.background_lift))
    inspector.ui();
  ImGui::End();
}

void App::canvas_frame() {
  ImVec2 p = ImGui::GetWindowPos();
  ImVec2 s = ImGui::GetWindowSize();
  canvas.view = {p.x, p.y, p.x + s.x, p.y + s.y};
  canvas_ui();  // gestures, painting, editor and menus
}

void App::window_buttons() {
  // Close, minimise and maximise, top-left over the content as the hidden
  // title bar would have them.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(84, kTopBar));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::SetNextWindowBgAlpha(0.0f);
  // Not a panel: panels go to the back of the window stack, the buttons stay on top.
  if (ImGui::Begin("##window-buttons", nullptr, kFloat & ~ImGuiWindowFlags_AlwaysAutoResize)) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 colours[3] = {IM_COL32(0xff, 0x5f, 0x57, 255), IM_COL32(0xfe, 0xbc, 0x2e, 255),
                              IM_COL32(0x28, 0xc8, 0x40, 255)};
    const char* ids[3] = {"##close", "##minimise", "##maximise"};  // spots "window:close"...
    ImVec2 mouse = ImGui::GetIO().MousePos;
    bool near = mouse.x >= 8 && mouse.x < 80 && mouse.y >= 8 && mouse.y < 36;
    for (int i = 0; i < 3; ++i) {
      ImVec2 c(20.0f + 20.0f * float(i), 22.0f);
      ImGui::SetCursorScreenPos(ImVec2(c.x - 7, c.y - 7));
      bool pressed = ImGui::InvisibleButton(ids[i], ImVec2(14, 14));
      spot(std::string("window:") + (ids[i] + 2), c.x - 7, c.y - 7, c.x + 7, c.y + 7);
      dl->AddCircleFilled(c, 6.0f, colours[i], 20);
      if (near) {
        ImU32 ink = IM_COL32(0, 0, 0, 150);
        if (i == 0) paint::icon(dl, ImVec2(c.x - 6, c.y - 6), ImVec2(c.x + 6, c.y + 6), std::uint8_t(icons::Icon::X), ink, 12.0f);
        if (i == 1) dl->AddLine(ImVec2(c.x - 3, c.y), ImVec2(c.x + 3, c.y), ink, 1.2f);
        if (i == 2) paint::icon(dl, ImVec2(c.x - 6, c.y - 6), ImVec2(c.x + 6, c.y + 6), std::uint8_t(icons::Icon::Plus), ink, 12.0f);
      }
      if (!pressed) continue;
      auto& w = shell.ctx->window();
      if (i == 0) {
        shell.ctx->request_close();
      } else if (i == 1 && w.minimise) {
        w.minimise();
      } else if (i == 2 && w.toggle_maximise) {
        w.toggle_maximise();
      }
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
}

void App::overview_map() {
  const doc::Page& page = current_page();
  const auto& v = canvas.view;
  auto t = paint::tones();
  const ImU32 zone = paint::fade(t.foreground, 0.03f), card = paint::fade(t.text_quiet, 0.35f);
  // The cards' bounds, and on a large page the picture of its cards, are
  // made again only when the page may have changed (or the colours did).
  auto& cache = frame_cost.map;
  const canvas::PageKey key = canvas::PageKey::of(page, std::min(canvas.page, canvas.pages.size() - 1));
  const bool fresh = cache.key == key && cache.zone == zone && cache.card == card;
  std::vector<overview::Rect> rects;
  auto card_rects = [&] {
    rects.reserve(page.nodes.size());
    for (const auto& n : page.nodes) rects.push_back({{n.rect.min.x, n.rect.min.y}, {n.rect.max.x, n.rect.max.y}});
  };
  if (!fresh) {
    card_rects();
    cache.key = key;
    cache.zone = zone;
    cache.card = card;
    cache.bounds = overview::bounds_of(rects);
    cache.picture.reset();
    cache.placed.reset();
  }
  const bool pictured = page.nodes.size() >= overview::kPictureFrom;
  auto map = overview::place_bounds(page.nodes.size(), cache.bounds, overview::Rect{{v.x0, v.y0}, {v.x1, v.y1}});
  if (!map) return;
  if (pictured && (!cache.picture || !cache.placed || cache.placed->scale != map->scale ||
                   cache.placed->k.x != map->k.x || cache.placed->k.y != map->k.y)) {
    if (rects.empty()) card_rects();
    cache.picture = overview::picture(*map, rects, [&](std::size_t i) -> std::uint32_t {
      return page.nodes[i].kind == doc::Kind::Zone ? zone : card;
    });
    cache.placed = map;
  }
  if (!pictured && rects.empty()) card_rects();
  const ImVec2 rmin(map->region.min.x, map->region.min.y), rmax(map->region.max.x, map->region.max.y);
  ImGui::SetNextWindowPos(rmin);
  ImGui::SetNextWindowSize(ImVec2(overview::kWidth, overview::kHeight));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::SetNextWindowBgAlpha(0.0f);
  if (ImGui::Begin("##overview-map", nullptr, kFloat & ~ImGuiWindowFlags_AlwaysAutoResize)) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::SetCursorScreenPos(rmin);
    ImGui::InvisibleButton("##map", ImVec2(overview::kWidth, overview::kHeight));
    const bool hovered = ImGui::IsItemHovered();
    const bool pressed = ImGui::IsItemActive();
    dl->AddRectFilled(rmin, rmax, paint::fade(t.surface, hovered ? 1.0f : 0.85f), 10.0f);
    dl->PushClipRect(ImVec2(rmin.x + 3, rmin.y + 3), ImVec2(rmax.x - 3, rmax.y - 3), true);
    if (pictured) {
      const auto& runs = cache.picture->runs;
      const ImVec2 o(rmin.x + 3, rmin.y + 3);
      dl->PrimReserve(int(runs.size()) * 6, int(runs.size()) * 4);
      for (const auto& r : runs)
        dl->PrimRect(ImVec2(o.x + float(r.x0), o.y + float(r.y)), ImVec2(o.x + float(r.x1), o.y + float(r.y + 1)), r.rgba);
    } else {
      for (std::size_t i = 0; i < rects.size(); ++i) {
        auto r = map->to_screen(rects[i]);
        dl->AddRectFilled(ImVec2(r.min.x, r.min.y), ImVec2(r.max.x, r.max.y),
                          page.nodes[i].kind == doc::Kind::Zone ? zone : card, 2.0f);
      }
    }
  auto vis = overview::visible(*map, {page.cam.pos.x, page.cam.pos.y}, page.cam.zoom, {v.w(), v.h()});
    dl->AddRectFilled(ImVec2(vis.min.x, vis.min.y), ImVec2(vis.max.x, vis.max.y), paint::fade(t.foreground, 0.07f), 3.0f);
    dl->AddRect(ImVec2(vis.min.x + 0.5f, vis.min.y + 0.5f), ImVec2(vis.max.x - 0.5f, vis.max.y - 0.5f),
                paint::fade(t.foreground, 0.28f), 3.0f, 0, 1.0f);
    dl->PopClipRect();
    if (pressed && ImGui::IsMousePosValid()) {
      // Clicking or dragging over the map centres the canvas on that point.
      ImVec2 q = ImGui::GetIO().MousePos;
      fly.reset();
      auto pos = overview::camera_for(*map, {q.x, q.y}, page.cam.zoom, {v.w(), v.h()});
      current_page().cam.pos = {pos.x, pos.y};
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
}

}  // namespace ui

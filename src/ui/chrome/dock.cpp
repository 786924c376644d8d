// The tool dock floating at the bottom of the canvas.
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "ui/app.hpp"
#include "ui/canvas/shortcut_labels.hpp"
#include "ui/chrome/draw.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/popup_menu.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/widgets.hpp"

namespace ui {

void App::dock_frame() {
  using icons::Icon;
  const auto t = paint::tones();
  const auto& v = canvas.view;
  // The pivot (0.5, 1) makes this point the middle of the dock's bottom edge. For a canvas from x
  // 300 to 1100 with its bottom at 800, the dock is centred on 700 and ends at 782, whatever width
  // its buttons need.
  ImGui::SetNextWindowPos(ImVec2((v.x0 + v.x1) * 0.5f, v.y1 - 18.0f), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(5, 5));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 0));
  // The window's own background is transparent because the shadow and the rounded fill are drawn
  // by hand below. This colour is popped right after `Begin`, while the four style variables last
  // until after `End`.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  const bool open = ImGui::Begin("##dock", nullptr, flags);
  ImGui::PopStyleColor();
  if (open) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The shadow and the fill go under the body, outside the window's clip.
    dl->PushClipRectFullScreen();
    const ImVec2 mn = w->Pos, mx(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
    paint::shadow(dl, mn, mx, 12.0f, ImVec2(0, 10), 30.0f, IM_COL32(0, 0, 0, t.dark ? 110 : 27));
    dl->AddRectFilled(mn, mx, t.surface, 12.0f);
    dl->PopClipRect();

    // The first agent in the list is the one the dock starts. With an empty list, this command and
    // the label below stand in, so the button always has both.
    const std::string agent_cmd = cards.agents.empty() ? std::string("claude") : cards.agents.front().second;
    const std::string agent_label = cards.agents.empty() ? std::string("Claude Code") : cards.agents.front().first;
    // A press only sets `act`. The switch after the last button carries it out, once the whole row
    // has been laid out.
    enum { None, Terminal, Agent, Files, Note, Zone } act = None;
    // Tooltips sit centred above the dock: at the pointer they would cover
    // the neighbouring buttons.
    const float dock_top = mn.y;
    spot("dock", mn, mx);
    int index = 0;
    // The tip also serves as the button's ImGui id, so two buttons must not share one. `index`
    // numbers the spots in drawing order, from 0 for the pointer tool to 6 for the zone. A button
    // inserted between them renumbers those after it, while the chevron has a spot name of its
    // own.
    auto tool = [&](Icon icon, bool selected, const std::string& tip) {
      ImGui::PushID(tip.c_str());
      const widgets::Response r = widgets::icon_button(icon, selected, "", 34.0f);
      ImGui::PopID();
      spot("dock-button:" + std::to_string(index++), r.min, r.max);
      if (r.hovered) {
        ImGui::SetNextWindowPos(ImVec2((r.min.x + r.max.x) * 0.5f, dock_top - 6.0f), ImGuiCond_Always,
                                ImVec2(0.5f, 1.0f));
        widgets::set_tooltip(tip);
      }
      return r.clicked;
    };
    // Places the button on the same line as the item before it. The first button calls `tool`
    // directly since nothing precedes it.
    auto button = [&](Icon icon, bool selected, const std::string& tip) {
      ImGui::SameLine();
      return tool(icon, selected, tip);
    };
    using canvas::Tool;
    // The highlight is decided before the click is known, so a newly chosen tool shows as selected
    // from the next frame.
    if (tool(Icon::MousePointer, prefs.tool == Tool::Pointer, keys::with_shortcut("Select", keys::Action::PointerTool)))
      prefs.tool = Tool::Pointer;
    if (button(Icon::Hand, prefs.tool == Tool::Hand, keys::with_shortcut("Pan", keys::Action::HandTool) + " \xC2\xB7 or hold Space"))
      prefs.tool = Tool::Hand;
    // The separator.
    ImGui::SameLine();
    {
      const ImVec2 s = ImGui::GetCursorScreenPos();
      // The dummy reserves the separator's space in the row. The line drawn in it is 16 pixels
      // tall, from 9 to 25, and so centred in the 34 pixel height.
      ImGui::Dummy(ImVec2(9, 34));
      const float x = std::floor(s.x + 4.5f) + 0.5f;
      dl->AddLine(ImVec2(x, s.y + 9), ImVec2(x, s.y + 25), t.line, 1.0f);
    }
    if (button(Icon::SquareTerminal, false, keys::with_shortcut("New terminal", keys::Action::NewTerminal))) act = Terminal;
    if (button(icons::for_agent(agent_cmd), false, keys::with_shortcut("New " + agent_label, keys::Action::NewAgent))) act = Agent;
    // The chevron beside the agent button opens the agent menu.
    ImGui::SameLine();
    {
      const ImVec2 s = ImGui::GetCursorScreenPos();
      const bool pressed = ImGui::InvisibleButton("##agent-chevron", ImVec2(14, 34));
      const bool hov = ImGui::IsItemHovered();
      const ImVec2 e(s.x + 14, s.y + 34);
      spot("agent-chevron", s, e);
      if (hov) dl->AddRectFilled(s, e, t.fill_hover, 6.0f);
      icons::paint_sized(dl, s, e, Icon::ChevronDown, hov ? t.foreground : t.text_faint, 12.0f);
      // Called in every frame and not just on a press, since the open menu is drawn from here too.
      // The chevron's rectangle is the anchor the menu is placed against.
      panels.agent_menu(pressed, s, e, "##agent-menu-dock");
    }
    if (button(Icon::FileCode, false, "Open file  F")) act = Files;
    if (button(Icon::StickyNote, false, "Note  N")) act = Note;
    if (button(Icon::SquareDashed, false, "Zone  Z")) act = Zone;
    // Only the agent card gets a command, the other new cards pass an empty one. Opening a file
    // creates no card here but goes through the palette.
    switch (act) {
      case Terminal: new_component(doc::Kind::Terminal, ""); break;
      case Agent: new_component(doc::Kind::Agent, agent_cmd); break;
      case Files: panels.open_palette({}, true); break;
      case Note: new_component(doc::Kind::Note, ""); break;
      case Zone: new_component(doc::Kind::Zone, ""); break;
      case None: break;
    }
  }
  // ImGui requires `End` even when `Begin` returned false, so it stands outside the `if`, and the
  // four style variables are popped on both paths.
  ImGui::End();
  ImGui::PopStyleVar(4);
}

}  // namespace ui
